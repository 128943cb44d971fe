// When learned map knowledge reaches the disk, and what a new run starts from.
#include <exception>

#include "base/clock.h"
#include "base/console.h"
#include "base/state_resets.h"
#include "navigation/live_walls.h"
#include "wall_recorder/recorder_internal.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::wall_recorder {

using internal::state;

long long compile_and_save(const std::optional<std::string>& region) {
    const long long promote = detail::tunables().promote;
    auto& s = state();
    std::string key;
    std::size_t rects = 0;
    {
        std::lock_guard g(s.rec);
        std::string named = region ? detail::canon(*region) : std::string();
        key = !named.empty() ? named : internal::pinned().value_or("");
        if (key.empty()) return 0;
        auto it = s.store.find(key);
        if (it == s.store.end()) return 0;  // its file is not loaded here
        // Counted only: the recorder writes no wall file.
        rects = navigation::merge_rects(internal::confident_tiles(it->second, promote)).size();
        std::lock_guard c(s.cadence_mu);
        s.last_compile[key] = clock::monotonic();
    }
    detail::flush_json(key);
    return static_cast<long long>(rects);
}

void maybe_compile() {
    auto& s = state();
    if (!s.enabled.load()) return;
    const Tunables t = detail::tunables();
    const auto reg = internal::pinned();
    if (!reg || reg->empty()) return;
    const double now = clock::monotonic();
    if (now - s.last_flush.load() >= static_cast<double>(t.flush_secs)) {
        s.last_flush = now;  // set first: a failing flush waits a full interval
        try {
            detail::flush_json(*reg);
        } catch (const std::exception&) {
            console::print("[wall_recorder] flush failed: " + internal::error_text());
        }
    }
    double last = 0.0;
    {
        std::lock_guard c(s.cadence_mu);
        if (auto it = s.last_compile.find(*reg); it != s.last_compile.end()) last = it->second;
    }
    if (now - last >= static_cast<double>(t.compile_secs)) {
        try {
            compile_and_save(*reg);
        } catch (const std::exception&) {
            console::print("[wall_recorder] compile failed: " + internal::error_text());
        }
    }
}

void reset_run_state() {
    auto& s = state();
    {
        std::lock_guard g(s.rec);
        s.enabled = false;
        internal::set_pinned(std::nullopt);
        s.live = true;
        s.last_transition = {};
    }
    // What the previous run learned is written now, not whenever its region is followed again.
    detail::flush_all_dirty();
}

namespace detail {

double last_flush() { return state().last_flush.load(); }

std::unordered_map<std::string, double> last_compile() {
    std::lock_guard c(state().cadence_mu);
    return state().last_compile;
}

}  // namespace detail

CORVEL_STATE_RESETS("wall_recorder", reset_run_state, nullptr)

}  // namespace corvel::wall_recorder
