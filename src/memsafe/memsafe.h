#pragma once
// The read-safety gate: may game state be read through the in-game agent right now?
//
//   if (memsafe::safe_to_read("mobsnap")) {
//       auto snap = agentlink::rpc_mobsnap();
//       memsafe::note_result(snap.has_value());
//   } else {
//       log("no mob vision: " + memsafe::last_refusal());
//   }
//   { memsafe::TransitionScope rebuilding("walk_off_map"); walk_over_the_edge(); }
//   memsafe::note_transition("death / respawn", 20.0);   // a rebuild found after the fact
//
// Four signals decide: declared world rebuilds (transitions), settling of the current map name, the
// menu pause, and a back-off after repeated read failures. Every check fails closed and records its
// reason in words. safe_to_read does no input or output and waits on nothing but the gate's own
// short lock; the one slow thing, re-attaching the agent link, runs on its own daemon thread.
//
// Callers must not hold shared_state::info_lock (the gate reads the map name under it).
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::memsafe {

inline constexpr double MAX_TRANSITION_SEC = 30.0;  // an older open transition no longer blocks
inline constexpr double MAP_SETTLE_SEC = 12.0;      // reads stay off this long after a map change
inline constexpr double BACKOFF_BASE = 2.0;
inline constexpr double BACKOFF_MAX = 60.0;
inline constexpr double REATTACH_EVERY = 30.0;
inline constexpr double REFUSAL_FRESH_SEC = 3.0;
inline constexpr int FAILURE_THRESHOLD = 3;
// The look for a dead character's HP: read while the map is unknown (a dead character speaks no
// position line), never across a map change.
inline constexpr const char* DEATH_LOOK_PURPOSE = "death-corroborate";          // consecutive failures before the back-off

// The agent answers again after an outage: the read failures of the outage and the re-attach
// throttle are forgotten, so the reader is back at the next read instead of after its back-off.
void note_link_back();
// True only when a read is known to be safe now; every false records its reason. The purposes
// "hp", "pos" and "npcfind" skip the menu-pause check (and only that check). Never throws.
bool safe_to_read(std::string_view purpose = {});
// Every reader reports each read's outcome here; failures drive the back-off.
void note_result(bool ok);

// A declared world rebuild. Reads are refused from enter() to leave() (for at most
// MAX_TRANSITION_SEC); guards nest, on one thread or several, and only the outermost one sets the
// start time and reason.
class Transition {
public:
    explicit Transition(std::string_view reason = {});
    const std::string& reason() const { return reason_; }
    Transition& enter();
    void leave();

private:
    std::string reason_;  // "transition" when none was given
};

Transition transition(std::string_view reason = {});

// enter() on construction, leave() on destruction (also when the guarded operation throws).
class TransitionScope {
public:
    explicit TransitionScope(std::string_view reason = {}) : t_(reason) { t_.enter(); }
    ~TransitionScope() { t_.leave(); }
    TransitionScope(const TransitionScope&) = delete;
    TransitionScope& operator=(const TransitionScope&) = delete;

private:
    Transition t_;
};

// A rebuild that already happened: reads stay off for at least MAP_SETTLE_SEC after the next gate
// call that sees a map name, and, with a settle longer than that, until settle seconds after this
// note. Holds no depth.
void note_transition(std::string_view reason = {}, std::optional<double> settle = std::nullopt);
bool in_transition();
// The latest refusal's reason while it is at most REFUSAL_FRESH_SEC old, else "".
std::string last_refusal();
// "transition='...', failures=N, backoff=Ns", or "clear".
std::string status();
// Per-run reset of every value (the re-attach thread handle excepted).
void reset();

namespace detail {

// Records why (and when) and returns false.
bool refuse(std::string_view why);
// One rate-limited re-attach attempt (at most one per REATTACH_EVERY).
bool try_reattach();
// Starts try_reattach on "corvel-memsafe-reattach" inside a transition, unless one still runs.
void kick_reattach_async();

struct Snapshot {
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
    bool reattach_running = false;
};
Snapshot snapshot();

// Treats the last map change as `seconds` older (end-to-end tests cannot wait out the real settle).
void age_map_change(double seconds);

}  // namespace detail

// Tests: safe_to_read and note_result go through these hooks; their fallbacks are the real bodies.
Hook<bool(std::string_view purpose)>& safe_to_read_hook();
Hook<void(bool ok)>& note_result_hook();

}  // namespace corvel::memsafe
