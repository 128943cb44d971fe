#include "combat/verdict.h"

#include <cstdio>

#include "combat/binding.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "combat/state.h"
#include "combat/hooks.h"
#include "combat/prof_skill.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "shared_state/position.h"

namespace corvel::combat {

namespace {

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

void say(const WorkerState& w, const std::string& msg) { w.log("combat", msg, {}); }
std::string quoted(const FightState& f) { return text::repr(f.e.name); }

std::optional<long long> mem_of_bound() {
    auto mem = entity_hp_by_id(grind_eid());
    return mem == ENTITY_GONE ? std::nullopt : mem;
}

// The patrol's skip requests never end a fight.
template <class F>
void ask_patrol(const char* step, F&& f) {
    quietly("combat", step, std::forward<F>(f));
}

void killed_with_corpse(FightState& f) {
    f.flags.killed = true;
    note_kill_landed_hook()();
    use_prof_skill_after_kill(grind_eid());
}

}  // namespace

bool fight_is_phantom(long long swings, long long poll_every, bool killed, bool seen_alive) {
    return swings < poll_every || (killed && !seen_alive);
}

std::string fight_outcome(bool phantom, const FightFlags& fl, bool attack_enabled, bool running) {
    if (phantom) return "vanished";
    if (fl.killed) return "killed";
    if (fl.fled) return "fled";
    if (fl.gone) return "gone";
    if (fl.paused_out) return "paused";
    if (attack_enabled && running) return "cap";
    return "aborted";
}

bool cap_verdict(FightState& f, const WorkerState& w) {
    const double cap = config::get_float("combat_fight_timeout", 45.0);
    const double hard = config::get_float("combat_fight_hard_cap_x", 4.0);
    const double now = clock::monotonic();
    const double elapsed = now - f.e.t0, since = now - f.progress_t;
    const std::string verdict = fight_cap_verdict(elapsed, since, cap, hard);
    if (verdict.empty()) return false;
    f.flags.gone = true;
    std::string msg = "fight wall-clock cap (" + fixed(cap, 0) + "s) hit on " + quoted(f) + " after " +
                      fixed(elapsed, 0) + "s \u2014 ";
    if (verdict == "stalled")
        msg += "no damage landed for the last " + fixed(since, 0) + "s, so the game is likely stalled";
    else
        msg += "still creeping, but past the hard bound of " + fixed(cap * hard, 0) + "s";
    say(w, msg + "; surrendering the target");
    return true;
}

bool flee_verdict(FightState& f) {
    if (f.flee_hp <= 0) return false;
    const HpReading r = hp_reading_safe();
    if (r.hp > 0 && r.hp < f.flee_hp && r.age < 6.0) {
        f.flags.fled = true;
        return true;
    }
    return false;
}

bool memory_gone(FightState& f, std::optional<long long> mem, const WorkerState& w) {
    if (mem != ENTITY_GONE || !config::get_bool("combat_fast_gone", true) || f.swings <= 0) return false;
    f.flags.killed = true;
    say(w, quoted(f) + " left a healthy snapshot \u2014 dead (memory-gone)");
    return true;
}

bool hp_zero(FightState& f, long long hp) {
    if (hp != 0) return false;
    killed_with_corpse(f);
    return true;
}

Step flat_hp_verdict(FightState& f, long long hp, const WorkerState& w) {
    if (f.same_hp_limit <= 0) return Step::go_on;
    const double now = clock::monotonic();
    if (f.last_hp && hp == *f.last_hp) {
        ++f.same_hp;
        if (f.same_hp >= f.same_hp_limit && f.swings >= f.same_hp_limit &&
            now - f.flat_since >= config::get_float("combat_flat_hp_seconds", 8.0)) {
            const std::optional<long long> mem = mem_of_bound();
            if (mem && f.flat_mem_hp && *mem < *f.flat_mem_hp) {
                say(w, "the F poll says " + quoted(f) + " is stuck at " + std::to_string(hp) +
                           ", but memory has it falling (" + std::to_string(*f.flat_mem_hp) + " -> " +
                           std::to_string(*mem) + ") \u2014 we ARE hurting it, so carrying on");
                f.flat_mem_hp = mem;
                f.same_hp = 0;
                f.last_hp = hp;
                return Step::next_pass;
            }
            f.flags.gone = true;
            say(w, "flat HP " + std::to_string(hp) + " for " + std::to_string(f.same_hp) + " polls (" +
                       std::to_string(f.swings) + " swings) \u2014 can't damage " + quoted(f) + "; bailing");
            note_zero_damage_hook()(f.e.name, hp);
            if (auto eid = grind_eid()) ask_patrol("skip an undamageable target", [&] { hunt_skip_id_hook()(eid, 15.0); });
            return Step::leave;
        }
        return Step::go_on;
    }
    f.last_hp = hp;
    f.same_hp = 1;
    f.flat_since = now;
    f.flat_mem_hp = mem_of_bound();
    return Step::go_on;
}

Step no_reply_verdict(FightState& f, const WorkerState& w) {
    if (f.no_reply == 1 && config::get_bool("combat_fast_gone", true) &&
        target_still_present(f.e.name, 25.0) == false) {
        f.flags.gone = true;
        say(w, "no HP reply and " + quoted(f) + " left the entity snapshot \u2014 dead (fast-gone)");
        killed_with_corpse(f);
        return Step::leave;
    }
    if (f.no_reply < config::get_int("combat_gone_after", 2)) return Step::go_on;
    if (target_still_present(f.e.name) != true) {
        f.flags.gone = true;
        return Step::leave;
    }
    f.no_reply = 0;
    const std::optional<long long> thp = target_hp_near(f.e.name);
    if (thp && f.last_thp) {
        if (*thp < *f.last_thp) {
            f.last_thp = thp;
            f.thp_flat = 0;
            f.gone_vetoes = 0;
            return Step::next_pass;
        }
        if (++f.thp_flat >= 2) {
            say(w, "dropping " + quoted(f) + ": its HP has not moved (" + std::to_string(*thp) + ") across " +
                       std::to_string(f.thp_flat) +
                       " checks \u2014 we are not damaging it, so re-picking now instead of waiting out the vetoes");
            const std::optional<long long> eid = grind_eid();
            ask_patrol("skip a target that takes no damage", [&] {
                if (eid)
                    hunt_skip_id_hook()(eid, std::nullopt);
                else
                    hunt_skip_name_hook()(f.e.name, std::nullopt);
            });
            f.flags.gone = true;
            return Step::leave;
        }
    }
    if (thp) f.last_thp = thp;
    ++f.gone_vetoes;
    if (f.gone_vetoes <= MAX_GONE_VETOES) {
        say(w, "target " + quoted(f) + " gave no HP reply but is STILL in the entity snapshot \u2014 speech starved, "
                                       "not dead; staying on it (" +
                   std::to_string(f.gone_vetoes) + "/" + std::to_string(MAX_GONE_VETOES) + ")");
        return Step::next_pass;
    }
    say(w, "target " + quoted(f) + " still in the snapshot after " + std::to_string(f.gone_vetoes) +
               " vetoes but never answers \u2014 treating as gone");
    f.flags.gone = true;
    return Step::leave;
}

namespace {

// A kill renews the last-kill time; a fight given up as gone does not, since game supervision reads
// that time as a sign that the game is alive, and a stalled game is exactly what "gone" can mean.
void book(const FightState& f) {
    const bool killed = f.flags.killed;
    if (killed) combat_state().last_kill_time.store(clock::monotonic());
    quietly("combat", "count the fight in the statistics", [&] { stats_note_kill_hook()(!killed); });
    quietly("combat", "book the kill on the heat map", [&] {
        const TilePos here = shared_state::current_position();
        heat_note_kill_hook()(here.x, here.y, shared_state::current_map());
        if (killed) note_kill_time_hook()(f.e.name, clock::monotonic() - f.e.t0);
    });
    if (killed) quietly("combat", "close the hunt approach as won", [] { hunt_won_hook()(); });
    if (killed) {
        if (auto eid = grind_eid())
            quietly("combat", "stamp the spawn slot's death", [&] {
                spawn_kill_confirmed_hook()(*eid, shared_state::current_map());
            });
    }
}

}  // namespace

FightEnd end_of_fight(const FightState& f, const WorkerState& w) {
    FightEnd end;
    end.flags = f.flags;
    end.swings = f.swings;
    end.phantom = fight_is_phantom(f.swings, f.poll_every, f.flags.killed, f.seen_alive);
    end.outcome = fight_outcome(end.phantom, f.flags, attack_enabled(), combat_state().single_target_running.load());
    if ((f.flags.killed || f.flags.gone) && !end.phantom) book(f);
    std::string line = end.outcome + " " + quoted(f) + " (" + std::to_string(f.e.yards) + "y) in " +
                       std::to_string(f.swings) + " swings, " + fixed(clock::monotonic() - f.e.t0, 1) + "s";
    if (auto eid = grind_eid()) line += " [slot " + std::to_string(*eid) + "]";
    if (f.polls > 0)
        line += " [" + std::to_string(f.polls) + "p (" + std::to_string(f.mem_polls) + " mem) wait " +
                fixed(f.speech_wait, 1) + "s lock " + fixed(f.lock_wait, 1) + "s]";
    if (!f.e.bound_ok) line += " [unbound]";
    line += skill_use_summary();
    say(w, line);
    return end;
}

}  // namespace corvel::combat
