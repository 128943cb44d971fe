// The second phase of a worker cycle: swing at the bound target, poll its HP (from the snapshot when
// bound, else by the F key), track progress and stop at a verdict or a back-stop; then let go of the
// filler and the walk pause and hand over to the end of fight (verdict.cpp).
#include <algorithm>
#include <cstdio>

#include "combat/binding.h"
#include "combat/flags.h"
#include "combat/state.h"
#include "combat/swing.h"
#include "combat/verdict.h"
#include "combat/worker.h"
#include "actions/coordination.h"
#include "actions/target_line.h"
#include "combat/hooks.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"
#include "shared_state/errands.h"

namespace corvel::combat {

namespace {

const std::shared_ptr<const Regex>& f_reply_pattern() {
    static const auto& re = *new std::shared_ptr<const Regex>(std::make_shared<Regex>(
        R"(^\s*(\d+)\s*(?:Health\s+Percentage|HP)?\s*(?:;\s*(\d+))?\s*$)", Regex::IGNORECASE));
    return re;
}

void compute_limits(FightState& f) {
    f.backstop = config::get_int("max_attack_swings", 60);
    f.abs_backstop = std::max<long long>(f.backstop, config::get_int("max_attack_swings_total", 400));
    if (f.e.engaged_oor) f.backstop = std::min<long long>(f.backstop, config::get_int("melee_oor_swings", 20));
    f.max_atk_s = config::get_float("max_attack_seconds", 12.0);
    const std::string type = text::lower(text::strip(config::get("character_type", "")));
    if (type == "melee" || config::get_bool("enable_melee", false)) {
        f.max_atk_s = std::max(f.max_atk_s, 30.0);
        if (!f.e.engaged_oor) f.backstop = std::max<long long>(f.backstop, 20);
    }
    f.poll_every = std::max<long long>(1, config::get_int("attack_poll_every", 2));
    f.same_hp_limit = config::get_int("combat_same_hp_limit", 15);
    f.flee_hp = flee_thresholds().first;
}

bool loop_goes_on(const FightState& f) {
    if (!combat_state().single_target_running.load() || !attack_enabled()) return false;
    const long long since = f.swings - f.swings_at_progress;
    const double since_s = clock::monotonic() - f.progress_t;
    if (!(since < f.backstop || since_s < f.max_atk_s)) return false;
    return f.swings < f.abs_backstop || since < f.backstop;
}

bool healer_idles(FightState& f) {
    bool active = false;
    try {
        active = healer_recovery_hook()();
    } catch (const std::exception&) {
        quiet_error_here("combat", "ask whether the healer is restoring HP");  // the pass goes on
    }
    if (!active) return false;
    clock::sleep(0.25);
    f.e.t0 += 0.25;  // the wall-clock cap does not count the healer's time
    return true;
}

// One swing; false when the pass ends without a poll.
bool swing(FightState& f, const WorkerState& w) {
    ++f.swings;
    bool cast = false;
    if (f.swings % 4 == 0) {
        try {
            cast = buffs_maybe_continuous_heal_hook()(true);
        } catch (const std::exception&) {
            quiet_error_here("combat", "press the continuous heal");
        }
    }
    if (!cast) do_attack(w.attack_keys);
    if (f.swings % 4 == 0) {
        quietly("combat", "use a fight buff", [] {
            if (buffs_enabled_hook()()) buffs_maybe_use_hook()(true);
        });
    }
    const double pause = config::get_float("attack_swing_sleep", 0.08);
    if (pause > 0) clock::sleep(pause);
    ++f.since_poll;
    return f.since_poll >= f.poll_every;
}

std::optional<long long> memory_reading(const FightState&) {
    auto wanted = [] { return grind_eid().has_value() && config::get_bool("combat_hp_from_memory", true); };
    if (!wanted()) return std::nullopt;
    std::optional<long long> mem = entity_hp_by_id(grind_eid());
    if (!mem && wanted()) {
        clock::sleep(0.05);
        mem = entity_hp_by_id(grind_eid());
    }
    return mem;
}

// The game's answer to F, or the snapshot's reading; none counts as no reply.
struct Reading {
    long long hp = 0;
    std::optional<std::string> second;
};

std::optional<Reading> poll_game(FightState& f) {
    const double t0 = clock::monotonic();
    std::lock_guard g(shared_state::query_lock);
    const double t1 = clock::monotonic();
    f.lock_wait += t1 - t0;
    auto m = speech::query("f", f_reply_pattern(), config::get_float("combat_hp_poll_timeout", 0.4));
    f.speech_wait += clock::monotonic() - t1;
    ++f.polls;
    if (!m) return std::nullopt;
    const std::optional<long long> hp = actions::spoken_number(m->group(1));
    if (!hp) return std::nullopt;  // an HP that cannot be read is no reply, never a kill
    Reading r;
    r.hp = *hp;
    r.second = m->group_opt(2);
    return r;
}

void space_memory_poll(const FightState& f) {
    const double gap = clock::monotonic() - f.last_hp_read_t;
    const double interval = config::get_float("combat_hp_poll_interval", 0.15);
    if (gap < interval) clock::sleep(interval - gap);
}

// The HP poll and the tests on its answer; true to leave the loop.
bool poll(FightState& f, const WorkerState& w) {
    f.since_poll = 0;
    std::optional<long long> mem = memory_reading(f);
    if (memory_gone(f, mem, w)) return true;
    if (mem == ENTITY_GONE) mem.reset();
    std::optional<Reading> r;
    if (!mem) {
        r = poll_game(f);
    } else {
        r = Reading{*mem, std::nullopt};
        ++f.polls;
        ++f.mem_polls;
        space_memory_poll(f);
    }
    f.last_hp_read_t = clock::monotonic();
    // A second number of 1000 or more is a stat reply meant for another query, not the target's; one
    // that cannot be read cannot clear the reply either.
    if (r && r->second && actions::spoken_number(*r->second).value_or(1000) >= 1000) r.reset();
    if (!r) {
        ++f.no_reply;
        return no_reply_verdict(f, w) == Step::leave;
    }
    f.no_reply = 0;
    const long long hp = r->hp;
    if (hp > 0) f.seen_alive = true;
    if (hp_zero(f, hp)) return true;
    if (f.prev_hp_seen && hp < *f.prev_hp_seen) {
        note_kill_landed_hook()();
        f.swings_at_progress = f.swings;
        f.progress_t = clock::monotonic();
    }
    f.prev_hp_seen = hp;
    return flat_hp_verdict(f, hp, w) == Step::leave;
}

void run_loop(FightState& f, const WorkerState& w) {
    while (loop_goes_on(f)) {
        if (shared_state::pause_background.is_set()) {
            f.flags.paused_out = true;
            return;
        }
        if (healer_idles(f)) continue;
        if (cap_verdict(f, w)) return;
        if (flee_verdict(f)) return;
        if (f.no_reply == 0) {
            if (!swing(f, w)) continue;
        } else {
            clock::sleep(0.1);
        }
        if (poll(f, w)) return;
    }
}

void leave_loop() {
    release_filler();
    combat_state().grind_active.store(false);
    if (shared_state::pause_background.is_set())
        actions::defer_nav_pause_clear();
    else
        actions::set_nav_paused(false);
}

}  // namespace

FightEnd fight_target(const Engagement& e, const WorkerState& w) {
    const shared_state::WalkToken keys;  // no swing into a respawn menu or a login walk
    FightState f;
    f.e = e;
    f.progress_t = clock::monotonic();
    f.flat_since = f.progress_t;
    try {
        compute_limits(f);
        run_loop(f, w);
    } catch (...) {
        leave_loop();
        try {
            end_of_fight(f, w);
        } catch (const std::exception&) {
            quiet_error_here("combat", "end a fight that failed");  // the first error is the one to report
        }
        throw;
    }
    leave_loop();
    return end_of_fight(f, w);
}

}  // namespace corvel::combat
