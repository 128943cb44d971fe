// The first phase of a worker cycle: may the worker fight now, which target, bind it, let a melee
// character be walked closer, claim the walk pause, fire the opener.
#include <cmath>

#include "combat/combat.h"
#include "combat/binding.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "combat/state.h"
#include "combat/worker.h"
#include "actions/coordination.h"
#include "combat/hooks.h"
#include "actions/fusion.h"
#include "actions/radar.h"
#include "actions/target_line.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "shared_state/shared_state.h"

namespace corvel::combat {

namespace {

constexpr long long FUTILE_REPAIR_CYCLES = 12;
constexpr double FUTILE_REPAIR_GAP = 60.0;

void say(const WorkerState& w, const std::string& msg, const logger::Speak& sp = {}) { w.log("combat", msg, sp); }

// The re-engage floor holds new fights off while the character's own HP is low (and the reading fresh).
bool held_by_floor(WorkerState& w) {
    const auto [flee, resume] = flee_thresholds();
    (void)flee;
    if (resume <= 0) return false;
    const HpReading r = hp_reading_safe();
    if (!(r.hp > 0 && r.hp < resume && r.age < 8.0)) return false;
    const double now = clock::monotonic();
    if (now - w.gate_logged > 10.0) {
        w.gate_logged = now;
        say(w, "HP " + std::to_string(r.hp) + " below re-engage floor " + std::to_string(resume) +
                   " \u2014 holding off new fights while potions catch up");
    }
    return true;
}

bool melee() { return config::get_bool("enable_melee", false); }

// In tiles; the character's reach unless set.
double engage_range() {
    const double range = config::get_float("combat_engage_range", 0.0);
    return range > 0 ? range : melee() ? 5.0 : 20.0;
}

// Vision shows monsters only beyond the engage range (or none): wait. Unusable vision never holds.
bool out_of_range(bool vision) {
    if (!vision) return false;
    std::optional<double> d;
    try {
        d = actions::nearest_mob_dist_hook()();
    } catch (const std::exception&) {
        quiet_error_here("combat", "ask mob vision for the nearest monster");  // unusable vision: no gate
    }
    return d && *d > engage_range();
}

// The tracked boss is never engaged: a sighting is reported instead.
bool is_tracked_boss(const actions::TargetLine& t) {
    try {
        if (!is_boss_hook()(t.name)) return false;
        const std::string extra = (t.yards ? std::to_string(t.yards) : std::string("?")) + "y";
        // A line without a distance gives none: a stored 0 would read as the boss standing beside us.
        boss_sighting_hook()("combat target", extra,
                             t.yards ? std::optional<double>(static_cast<double>(t.yards)) : std::nullopt);
        return true;
    } catch (const std::exception&) {
        quiet_error_here("combat", "check the target against the boss watch");  // then it is engaged
        return false;
    }
}

struct Pick {
    std::optional<actions::TargetLine> found;
    bool heard = false;
    bool bound = false;  // the binding for `found` has been made
};

constexpr double PASSED_OVER_LOG_GAP = 30.0;

// Lines passed over come back at every cycle, several names in turn: each name is logged once a gap.
void say_passed_over(WorkerState& w, const std::string& name, const std::string& msg) {
    const double now = clock::monotonic();
    auto [it, fresh] = w.passed_over_logged.try_emplace(name, now);
    if (!fresh && now - it->second <= PASSED_OVER_LOG_GAP) return;
    it->second = now;
    say(w, msg);
}

// The game speaks whole yards: a line proves its target within reach only half a yard inside the range.
constexpr double SPOKEN_YARD_ROUNDING = 0.5;

// A ranged character's swings land only within its reach: the radar also lists monsters across the
// map, and a fight on one of them burns the flat-HP wait on a target no swing touches while one in
// reach waits for the next key. So does one at the edge: "20 Yard" may be 20.4 tiles. A character
// walking in is a step closer at the next cycle. A melee character is walked closer instead (the
// approach wait).
bool beyond_reach(WorkerState& w, const actions::TargetLine& t) {
    if (melee()) return false;
    const double range = engage_range();
    if (t.yards <= 0 || double(t.yards) + SPOKEN_YARD_ROUNDING <= range) return false;
    const std::string reach = std::to_string(static_cast<long long>(std::lround(range)));
    say_passed_over(w, t.name,
                    "target " + text::repr(t.name) + " at " + std::to_string(t.yards) +
                        "y is not within the engage range of " + reach + " \u2014 next key");
    return true;
}

// With vision on, a line that a readable snapshot binds to no attackable monster belongs to an NPC
// (or a pet, an effect) that the radar lists too: fighting it would burn the whole fight cap on a
// target that never dies. Unknown vision proves nothing, so the line is then fought as heard.
bool binds_to_no_monster(WorkerState& w, const actions::TargetLine& t) {
    const Binding b = bind_target(t.name, std::nullopt, t.yards);
    if (!b.seen || (b.eid && b.monster)) return false;
    say_passed_over(w, t.name, "target " + text::repr(t.name) + " is no attackable monster in view \u2014 skipping");
    return true;
}

Pick cycle_target_keys(WorkerState& w, bool vision) {
    Pick p;
    for (const std::string& key : w.nav_keys) {
        if (!combat_state().single_target_running.load()) break;
        std::optional<actions::HeardTarget> heard = actions::acquire_heard_target(key);
        if (!heard) continue;
        p.heard = true;
        std::optional<actions::TargetLine> t = std::move(heard->target);
        if (is_player_name(t->name) || note_player_target_line(heard->spoken)) {
            say(w, "target " + text::repr(t->name) + " is a PLAYER \u2014 skipping");
            continue;
        }
        if (is_service_npc(t->name)) {
            say_passed_over(w, t->name, "target " + text::repr(t->name) + " is a service NPC \u2014 skipping");
            continue;
        }
        if (is_ignored_target(t->name)) continue;
        if (is_tracked_boss(*t)) continue;
        if (beyond_reach(w, *t)) continue;
        if (vision && binds_to_no_monster(w, *t)) continue;
        p.bound = vision;
        p.found = std::move(t);
        break;
    }
    return p;
}

// Twelve silent cycles in a row with monsters about: the radar is not on enemies; put it back.
void count_futile_cycle(WorkerState& w) {
    w.futile_started = true;
    ++w.futile_n;
    const double now = clock::monotonic();
    if (w.futile_n < FUTILE_REPAIR_CYCLES || now - w.futile_fixed_at <= FUTILE_REPAIR_GAP ||
        shared_state::pause_background.is_set())
        return;
    w.futile_fixed_at = now;
    w.futile_n = 0;
    say(w,
        "mobs are in engage range but 12 full target cycles heard NOTHING \u2014 the radar V mode may not be on "
        "enemies; re-cycling it now");
    // Spoken only when the re-check finds it wrong: silent cycles have other causes than the radar.
    if (actions::ensure_enemies_mode())
        say(w, "radar V mode re-verified: enemies");
    else
        say(w, "could not verify enemies mode after a full V rotation \u2014 will try again in a minute",
            {.also_speak = true, .speak_text = "The radar will not go to enemies mode."});
}

void fire_opener(long long yards) {
    try {
        const std::string key = proc_leap_opener_hook()(yards);
        if (key.empty()) return;
        const auto [bare, tab] = split_skill_tab(key);
        switch_bar_for(tab);
        keyboard::keypress(bare);
        note_skill_use(bare);
        note_proc_press(key);
    } catch (const std::exception&) {
        quiet_error_here("combat", "fire the opener");  // the fight starts all the same
    }
}

}  // namespace

std::optional<Engagement> engage_target(WorkerState& w) {
    if (shared_state::pause_background.is_set() || !attack_enabled()) {
        clock::sleep(0.1);
        return std::nullopt;
    }
    if (held_by_floor(w)) {
        clock::sleep(0.3);
        return std::nullopt;
    }
    const bool vision = config::get_bool("combat_use_mob_vision", true);
    if (out_of_range(vision)) {
        clock::sleep(0.2);
        return std::nullopt;
    }
    Pick pick = cycle_target_keys(w, vision);
    if (!pick.found) {
        if (!pick.heard) count_futile_cycle(w);
        clock::sleep(0.05);
        return std::nullopt;
    }
    if (w.futile_started) w.futile_n = 0;

    Engagement e;
    e.t0 = clock::monotonic();
    e.name = pick.found->name.empty() ? "?" : pick.found->name;
    e.yards = pick.found->yards;
    if (!pick.bound) bind_target_entity(e.name, std::nullopt, e.yards);
    e.bound_ok = grind_eid().has_value();
    reset_skill_uses();

    if (melee()) {
        const double ay = config::get_float("melee_approach_yards", 5.0);
        const double at = config::get_float("melee_approach_timeout", 8.0);
        if (ay > 0 && e.yards > ay) {
            const double now = clock::monotonic();
            if (w.approach_name != e.name) {
                w.approach_name = e.name;
                w.approach_since = now;
            }
            if (now - w.approach_since < at) {
                clock::sleep(0.3);  // the patrol keeps walking the character closer
                return std::nullopt;
            }
            e.engaged_oor = true;
            say(w, "approach to " + text::repr(e.name) + " timed out at " + std::to_string(e.yards) +
                       "y \u2014 engaging anyway");
        }
    }
    w.approach_name.reset();

    actions::claim_nav_pause();
    combat_state().grind_active.store(true);
    clock::sleep(0.15);
    fire_opener(e.yards);
    return e;
}

}  // namespace corvel::combat
