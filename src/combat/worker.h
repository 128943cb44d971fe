#pragma once
// The combat worker's phases, one cycle of "corvel-single-target" apart: engage a target, fight it,
// name how the fight ended and book it. The worker thread (worker.cpp) strings them together;
// tests drive a phase on their own thread with the same hooks the worker meets.
//
//   if (auto fight = combat::engage_target(worker)) {
//       combat::FightEnd end = combat::fight_target(*fight, worker);   // loop, release, book, log
//       if (end.fled) combat::emergency_retreat(worker.log);
//   }
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "combat/caps.h"

namespace corvel::combat {

// How many times one fight's snapshot may veto "gone" for a target that does not answer.
inline constexpr int MAX_GONE_VETOES = 4;

// What one worker keeps from arm to end: its generation, its keys, its log, the approach clock, the
// throttles of the re-engage-floor and passed-over lines and the radar-repair count.
struct WorkerState {
    long long my_gen = 0;
    std::vector<std::string> nav_keys{"k", "o", ";", "l"};
    std::vector<std::string> attack_keys{"h"};
    CombatLog log;
    std::optional<std::string> approach_name;
    double approach_since = 0.0;
    double gate_logged = 0.0;
    bool futile_started = false;
    long long futile_n = 0;
    double futile_fixed_at = 0.0;
    std::map<std::string, double> passed_over_logged;  // name of a line passed over -> when it was logged
};

// The target chosen and bound, the walk pause claimed, the opener fired.
struct Engagement {
    double t0 = 0.0;
    std::string name = "?";
    long long yards = 0;
    bool bound_ok = false;
    bool engaged_oor = false;
};

// The verdict flags a fight ends with.
struct FightFlags {
    bool killed = false;
    bool gone = false;
    bool fled = false;
    bool paused_out = false;
};

struct FightEnd {
    std::string outcome;  // killed, vanished, fled, gone, paused, cap, aborted
    FightFlags flags;
    bool phantom = false;
    long long swings = 0;
};

// Ended before its first full poll cycle, or "killed" without a reading that showed it alive.
bool fight_is_phantom(long long swings, long long poll_every, bool killed, bool seen_alive);
// The outcome word: the first that applies of phantom, killed, fled, gone, paused, a back-stop ("cap",
// while attacking is on and the worker armed), else aborted.
std::string fight_outcome(bool phantom, const FightFlags& flags, bool attack_enabled, bool running);

// One engagement; none means "next cycle" (the waits have been slept).
std::optional<Engagement> engage_target(WorkerState& worker);
// The fight loop, its leaving steps and the end of fight (outcome, bookkeeping, summary line). An
// error of a step still runs the leaving steps and the end of fight, then passes on.
FightEnd fight_target(const Engagement& fight, const WorkerState& worker);

// The worker's log operation: the logger's log under the given tag.
CombatLog worker_log();

}  // namespace corvel::combat
