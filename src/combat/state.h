#pragma once
// The combat module's state: the switches, the ignore list, the player names, the
// skill bar, the rotation's ready times, the skill-use counts, the held filler and the bound entity.
// One never-destroyed record shared by the files of combat; nothing outside them includes it.
//
// Several threads touch it (the script's, the combat worker's, the navigate-and-attack thread, the
// health thread, the speech push thread): flags and numbers are atomics, everything bigger is guarded
// by its own leaf mutex, held for a few statements and never across a call out.
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/sync.h"
#include "base/threads.h"
#include "speech/dispatch.h"

namespace corvel::combat {

// `_grind_eid` when no entity is bound (entity ids are positive).
inline constexpr long long NO_ENTITY = LLONG_MIN;

struct CombatState {
    // Switches (9.140).
    std::atomic<bool> attack_enabled{true};
    std::atomic<double> speed_attack{0.06};
    std::atomic<bool> melee_enabled{false};
    std::atomic<long long> attack_type{0};
    std::mutex ignored_mu;
    std::set<std::string> ignored_mobs;

    // Players (9.141).
    std::mutex players_mu;
    std::set<std::string> player_names;
    std::vector<speech::CallbackRef> player_handles;  // guarded by players_mu

    // Target binding (9.110): written by the combat worker only.
    std::atomic<long long> grind_eid{NO_ENTITY};

    // Skill bar (9.130): 0 unknown, 1, 2. One bar switch at a time.
    std::atomic<int> attack_skill_tab{0};
    Lock bar_switch;

    // Rotation ready times (9.120): key text -> monotonic seconds.
    std::mutex ready_mu;
    std::map<std::string, double> attack_skill_ready;

    // Skill-use counts (9.131), in the order keys were first counted.
    std::mutex uses_mu;
    std::vector<std::pair<std::string, long long>> skill_uses;

    // The held filler (9.121): the bare key held down, "" for none.
    std::mutex filler_mu;
    std::string filler_held;

    // The combat worker (single-target): armed flag, generation, last thread; the fight flag and the
    // last booked kill other threads read. Arming is one step at a time (arm_mu, never held across a
    // call out but the thread start).
    std::atomic<bool> single_target_running{false};
    std::atomic<long long> single_target_gen{0};
    std::mutex arm_mu;
    std::shared_ptr<threads::Thread> single_target_thread;  // guarded by arm_mu
    std::atomic<bool> grind_active{false};
    std::atomic<double> last_kill_time{0.0};

    // Debuff cleanse: a debuff waits for its cleanse; a cast waits for its confirming clean line.
    std::atomic<bool> debuff_remove_pending{false};
    std::atomic<bool> debuff_confirm_pending{false};
    std::atomic<double> debuff_remove_ready_at{0.0};
    std::atomic<double> debuff_cast_at{0.0};
    std::atomic<double> debuff_quiet_until{0.0};  // after an unconfirmed cast: lines ignored until then
};

CombatState& combat_state();

}  // namespace corvel::combat
