#include "base/quiet.h"

#include <map>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "base/state_resets.h"

namespace corvel {

namespace {

constexpr double kQuietGap = 60.0;

struct QuietState {
    std::mutex m;  // leaf
    std::map<std::string, double, std::less<>> last_line;
};
QuietState& quiet_state() {
    static QuietState& s = *new QuietState;  // never destroyed: daemon threads may still report at exit
    return s;
}

}  // namespace

bool quiet_error_due(std::string_view tag, std::string_view step) {
    std::string key;
    key.reserve(tag.size() + step.size() + 1);
    key.append(tag).append(1, '\x1f').append(step);
    const double now = clock::monotonic();
    std::lock_guard g(quiet_state().m);
    double& last = quiet_state().last_line[key];
    if (last != 0.0 && now - last < kQuietGap) return false;
    last = now;
    return true;
}

void detail::forget_quiet_errors() {
    std::lock_guard g(quiet_state().m);
    quiet_state().last_line.clear();
}

QuietErrorSink& quiet_error_sink() {
    static auto& sink = *new QuietErrorSink([](std::string_view tag, std::string_view step, const ErrorDescription& e) {
        if (!quiet_error_due(tag, step)) return;
        std::string line = "[";
        line.append(tag).append("] ").append(step).append(" failed: ").append(e.printable);
        console::print(line);
    });
    return sink;
}

bool quietly(std::string_view tag, std::string_view step, const std::function<void()>& fn) {
    return guarded(fn, [&](const ErrorDescription& e) { quiet_error_sink()(tag, step, e); });
}

void quiet_error_here(std::string_view tag, std::string_view step) noexcept {
    try {
        quiet_error_sink()(tag, step, describe_current());
    } catch (...) {  // the sink's own failure has nowhere further to go
    }
}

CORVEL_STATE_RESETS("base", nullptr, detail::forget_quiet_errors)

}  // namespace corvel
