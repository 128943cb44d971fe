// The combat worker "corvel-single-target": arming, disarming, the liveness test, the crash guard and
// the generation that retires an older worker at its next cycle.
#include "combat/worker.h"

#include "combat/combat.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "combat/state.h"
#include "combat/swing.h"
#include "base/errors.h"
#include "config/config.h"
#include "logger/logger.h"

namespace corvel::combat {

namespace {

bool current(const WorkerState& w) {
    const CombatState& s = combat_state();
    return s.single_target_running.load() && w.my_gen == s.single_target_gen.load();
}

void worker_body(WorkerState& w) {
    w.nav_keys = config::get_list("nav_keys", "|", std::vector<std::string>{"k", "o", ";", "l"});
    w.attack_keys = config::get_list("keys_attack", "|", std::vector<std::string>{"h"});
    w.approach_name.reset();
    w.approach_since = 0.0;
    while (current(w)) {
        std::optional<Engagement> fight = engage_target(w);
        if (!fight) continue;
        const FightEnd end = fight_target(*fight, w);
        if (end.flags.fled) emergency_retreat(w.log);
    }
}

void guard(long long gen) {
    WorkerState w;
    w.my_gen = gen;
    w.log = worker_log();
    struct ClearOwnFlag {
        long long gen;
        ~ClearOwnFlag() {
            // Only the current generation's worker owns the flag; an older one leaves it to the newer.
            CombatState& s = combat_state();
            if (s.single_target_gen.load() == gen) s.single_target_running.store(false);
        }
    } clear{gen};
    try {
        worker_body(w);
    } catch (const std::exception&) {
        const ErrorDescription d = describe_current();
        logger::log("combat",
                    "!! the combat worker DIED on an exception \u2014 combat is OFF until the next arm:\n" + d.full,
                    {.also_speak = true, .speak_text = "Combat crashed. It will re-arm shortly."});
    }
}

void arm_worker() {
    CombatState& s = combat_state();
    set_speed_attack(config::get_float("speed_attack", speed_attack()));
    reset_attack_skill_state();
    // The test of a live worker, the raise and the start are one step: two arming threads never start
    // two workers of one generation.
    std::unique_lock g(s.arm_mu, std::try_to_lock);
    if (!g.owns_lock()) {
        arming_waits_hook()();
        g.lock();
    }
    if (s.single_target_thread && s.single_target_thread->is_alive() && s.single_target_running.load()) return;
    arming_step_hook()();
    const long long gen = s.single_target_gen.fetch_add(1) + 1;
    s.single_target_running.store(true);
    try {
        s.single_target_thread = threads::start_daemon("corvel-single-target", [gen] { guard(gen); });
    } catch (...) {
        s.single_target_running.store(false);  // no thread: not armed
        throw;
    }
}

}  // namespace

CORVEL_HOOK(arm_single_target_hook, void(), [] { arm_worker(); })
CORVEL_HOOK(arming_step_hook, void(), [] {})
CORVEL_HOOK(arming_waits_hook, void(), [] {})

CombatLog worker_log() {
    return [](std::string_view tag, std::string_view msg, const logger::Speak& sp) { logger::log(tag, msg, sp); };
}

bool grind_active() { return combat_state().grind_active.load(); }
double last_kill_time() { return combat_state().last_kill_time.load(); }

bool single_target_alive() {
    CombatState& s = combat_state();
    std::shared_ptr<threads::Thread> t;
    {
        std::lock_guard g(s.arm_mu);
        t = s.single_target_thread;
    }
    return t && t->is_alive() && s.single_target_running.load();
}

void enable_single_target_attack() { arm_single_target_hook()(); }

void disable_single_target_attack() {
    combat_state().single_target_running.store(false);
    release_filler();
}

long long single_target_gen() { return combat_state().single_target_gen.load(); }
bool single_target_running() { return combat_state().single_target_running.load(); }

}  // namespace corvel::combat
