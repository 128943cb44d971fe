#include "memsafe/memsafe.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "logger/logger.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::memsafe {

namespace {

constexpr const char* kBackingOff = "backing off after repeated read failures";
constexpr const char* kInTransition = "a map transition is in progress";
constexpr const char* kDetached = "the memory reader is detached (re-attaching)";
constexpr const char* kUnreachable = "the memory reader could not be reached";
constexpr const char* kMenu = "a menu or bag flow owns the client";
constexpr const char* kMapUnreadable = "the current map could not be read";
constexpr const char* kMapJustChanged = "the map just changed — waiting for it to settle";
constexpr const char* kMapUnknown = "the current map is unknown";
constexpr const char* kMapSettling = "the map changed recently — still settling";
constexpr const char* kInternal = "an internal check failed";

struct State {
    std::recursive_mutex mu;  // every field below except the re-attach thread
    int transition_depth = 0;
    double transition_started = 0.0;
    std::string transition_reason;
    std::string last_map_seen;
    double last_map_change_t = 0.0;
    int consec_failures = 0;
    double blocked_until = 0.0;
    std::string last_refusal;
    double last_refusal_t = 0.0;
    double reattach_last = 0.0;

    std::mutex reattach_mu;  // makes "is one alive?" and the start one step
    std::shared_ptr<threads::Thread> reattach_thread;
};

State& S() {
    static State& s = *new State;
    return s;
}

bool menu_exempt(std::string_view purpose) { return purpose == "hp" || purpose == "pos" || purpose == "npcfind"; }

}  // namespace

namespace detail {

bool refuse(std::string_view why) {
    try {
        const double now = clock::monotonic();
        State& s = S();
        std::lock_guard g(s.mu);
        s.last_refusal.assign(why);
        s.last_refusal_t = now;
    } catch (const std::exception&) {
        quiet_error_here("memsafe", "note a refusal");  // the read is refused all the same
    }
    return false;
}

bool try_reattach() {
    const double now = clock::monotonic();
    State& s = S();
    {
        std::lock_guard g(s.mu);
        if (now - s.reattach_last < REATTACH_EVERY) return false;
        s.reattach_last = now;  // a failed attempt counts too
    }
    bool ok = false;
    try {
        ok = agentlink::attach_enumerate_only();
    } catch (const std::exception&) {
        quiet_error_here("injector", "re-attach the memory reader");
        return false;
    }
    if (!ok) return false;
    quietly("injector", "say the re-attach", [] {
        logger::log("injector", "memory reader had died — re-attached (mob vision / memory HP are back)");
    });
    return true;
}

void kick_reattach_async() {
    State& s = S();
    try {
        std::lock_guard g(s.reattach_mu);
        if (s.reattach_thread && s.reattach_thread->is_alive()) return;
        s.reattach_thread = threads::start_daemon("corvel-memsafe-reattach", [] {
            quietly("injector", "run the re-attach", [] {
                // Attaching touches the client: every read waits while it runs.
                TransitionScope attaching("injector re-attach");
                try_reattach();
            });
        });
    } catch (const std::exception&) {
        quiet_error_here("memsafe", "start the re-attach thread");  // no thread this time; a later refusal tries again
    }
}

Snapshot snapshot() {
    State& s = S();
    Snapshot out;
    {
        std::lock_guard g(s.mu);
        out.transition_depth = s.transition_depth;
        out.transition_started = s.transition_started;
        out.transition_reason = s.transition_reason;
        out.last_map_seen = s.last_map_seen;
        out.last_map_change_t = s.last_map_change_t;
        out.consec_failures = s.consec_failures;
        out.blocked_until = s.blocked_until;
        out.last_refusal = s.last_refusal;
        out.last_refusal_t = s.last_refusal_t;
        out.reattach_last = s.reattach_last;
    }
    std::lock_guard g(s.reattach_mu);
    out.reattach_running = s.reattach_thread && s.reattach_thread->is_alive();
    return out;
}

void age_map_change(double seconds) {
    State& s = S();
    std::lock_guard g(s.mu);
    s.last_map_change_t -= seconds;
}

}  // namespace detail

namespace {

bool safe_to_read_now(std::string_view purpose) {
    using detail::refuse;
    try {
        State& s = S();
        const double now = clock::monotonic();
        {
            std::lock_guard g(s.mu);
            if (now < s.blocked_until) return refuse(kBackingOff);
        }
        if (in_transition()) return refuse(kInTransition);

        bool attached = false;
        try {
            attached = agentlink::is_attached();
        } catch (const std::exception&) {  // the refusal is the answer, and its reason is kept
            return refuse(kUnreachable);
        }
        if (!attached) {
            detail::kick_reattach_async();
            return refuse(kDetached);
        }

        if (!menu_exempt(purpose) && shared_state::pause_background.is_set()) return refuse(kMenu);

        std::string name;
        try {
            name = text::lower(text::strip(shared_state::current_map()));
        } catch (const std::exception&) {  // the refusal is the answer, and its reason is kept
            return refuse(kMapUnreadable);
        }

        std::lock_guard g(s.mu);
        if (name != s.last_map_seen) {
            s.last_map_seen = name;
            // A note with a long settle may have put the change time ahead of now; keep it.
            s.last_map_change_t = std::max(now, s.last_map_change_t);
            return refuse(kMapJustChanged);
        }
        // A character that lies dead speaks no position line, so its map stays unknown: the look for
        // its death reads the HP all the same (a map change or its settling still refuses).
        if (name.empty()) return purpose == DEATH_LOOK_PURPOSE ? true : refuse(kMapUnknown);
        if (now - s.last_map_change_t >= MAP_SETTLE_SEC) return true;
        return refuse(kMapSettling);
    } catch (const ScriptExit&) {
        throw;
    } catch (...) {
        quiet_error_here("memsafe", "judge a read");
        return refuse(kInternal);
    }
}

void note_result_now(bool ok) {
    State& s = S();
    const double now = clock::monotonic();
    std::lock_guard g(s.mu);
    if (ok) {
        s.consec_failures = 0;
        s.blocked_until = 0.0;
        return;
    }
    s.consec_failures += 1;
    if (s.consec_failures >= FAILURE_THRESHOLD) {
        const int over = std::min(s.consec_failures - FAILURE_THRESHOLD, 16);  // 2^16 s is far past the cap
        const double delay = std::min(BACKOFF_MAX, BACKOFF_BASE * static_cast<double>(1u << over));
        s.blocked_until = now + delay;
    }
}

}  // namespace

void note_link_back() {
    State& s = S();
    std::lock_guard g(s.mu);
    s.consec_failures = 0;
    s.blocked_until = 0.0;
    s.reattach_last = 0.0;
}

CORVEL_HOOK(safe_to_read_hook, bool(std::string_view), [](std::string_view purpose) { return safe_to_read_now(purpose); })
CORVEL_HOOK(note_result_hook, void(bool), [](bool ok) { note_result_now(ok); })

bool safe_to_read(std::string_view purpose) { return safe_to_read_hook()(purpose); }
void note_result(bool ok) { note_result_hook()(ok); }

Transition::Transition(std::string_view reason) : reason_(reason.empty() ? "transition" : std::string(reason)) {}

Transition& Transition::enter() {
    State& s = S();
    const double now = clock::monotonic();
    std::lock_guard g(s.mu);
    if (s.transition_depth == 0) {
        s.transition_started = now;
        s.transition_reason = reason_;
    }
    s.transition_depth += 1;
    return *this;
}

void Transition::leave() {
    State& s = S();
    std::lock_guard g(s.mu);
    s.transition_depth = std::max(0, s.transition_depth - 1);
}

Transition transition(std::string_view reason) { return Transition(reason); }

bool in_transition() {
    State& s = S();
    const double now = clock::monotonic();
    std::lock_guard g(s.mu);
    if (s.transition_depth <= 0) return false;
    return now - s.transition_started <= MAX_TRANSITION_SEC;
}

void note_transition(std::string_view reason, std::optional<double> settle) {
    State& s = S();
    const double now = clock::monotonic();
    {
        std::lock_guard g(s.mu);
        const double beyond = settle ? std::max(0.0, *settle - MAP_SETTLE_SEC) : 0.0;
        s.last_map_change_t = now + beyond;
        s.last_map_seen.clear();  // the next gate call that sees a name starts the settle again
    }
    if (reason.empty()) return;
    quietly("memsafe", "say the world rebuild", [&] {
        logger::log_every("memsafe",
                          fmt::format("world rebuild ({}) — pausing game-memory reads while the client settles", reason),
                          "memsafe.note_transition", 30.0);
    });
}

std::string last_refusal() {
    State& s = S();
    const double now = clock::monotonic();
    std::lock_guard g(s.mu);
    if (s.last_refusal.empty()) return {};
    if (now - s.last_refusal_t > REFUSAL_FRESH_SEC) return {};
    return s.last_refusal;
}

std::string status() {
    State& s = S();
    const double now = clock::monotonic();
    std::vector<std::string> parts;
    {
        std::lock_guard g(s.mu);
        if (s.transition_depth > 0) parts.push_back("transition='" + s.transition_reason + "'");
        if (s.consec_failures != 0) parts.push_back(fmt::format("failures={}", s.consec_failures));
        if (now < s.blocked_until)
            parts.push_back(fmt::format("backoff={}s", text::round_to_int(s.blocked_until - now)));
    }
    return parts.empty() ? std::string("clear") : text::join(parts, ", ");
}

void reset() {
    State& s = S();
    std::lock_guard g(s.mu);
    s.transition_depth = 0;
    s.transition_started = 0.0;
    s.transition_reason.clear();
    s.last_map_seen.clear();
    s.last_map_change_t = 0.0;
    s.consec_failures = 0;
    s.blocked_until = 0.0;
    s.last_refusal.clear();
    s.last_refusal_t = 0.0;
    s.reattach_last = 0.0;
}


CORVEL_STATE_RESETS("memsafe", reset, nullptr)

}  // namespace corvel::memsafe
