#include "combat/nav_attack.h"

#include <atomic>
#include <string>
#include <vector>

#include "base/state_resets.h"
#include "combat/combat.h"
#include "combat/flags.h"
#include "combat/swing.h"
#include "actions/target_line.h"
#include "base/clock.h"
#include "base/threads.h"
#include "config/config.h"
#include "shared_state/shared_state.h"

namespace corvel::combat {

namespace {

struct NavAttackState {
    std::atomic<bool> running{false}, enabled{false};
    std::atomic<double> timeout{0.05};
};

NavAttackState& nav_attack_state() {
    static NavAttackState& s = *new NavAttackState;  // never destroyed: the loop may still run during exit
    return s;
}

void sweep_loop() {
    const auto nav_keys = config::get_list("nav_keys", "|", std::vector<std::string>{"k", "o", ";", "l"});
    const auto attack_keys = config::get_list("keys_attack", "|", std::vector<std::string>{"h"});
    NavAttackState& s = nav_attack_state();
    while (s.running.load()) {
        if (shared_state::pause_background.is_set() || !attack_enabled() || nav_keys.empty()) {
            clock::sleep(0.1);  // no keys at all must not spin
            continue;
        }
        for (const std::string& key : nav_keys) {
            if (!s.running.load()) break;
            const std::optional<actions::HeardTarget> t = actions::acquire_heard_target(key);
            // Another player's character is never attacked, here as in the worker.
            if (!t || is_ignored_target(t->target.name) || is_player_name(t->target.name) ||
                note_player_target_line(t->spoken))
                continue;
            do_attack(attack_keys);
            clock::sleep(speed_attack());
        }
    }
}

}  // namespace

void enable_nav_attack(double timeout) {
    NavAttackState& s = nav_attack_state();
    s.enabled.store(true);
    s.timeout.store(timeout);
    s.running.store(true);
    threads::start_daemon("corvel-nav-attack", sweep_loop);
}

void disable_nav_attack() {
    nav_attack_state().enabled.store(false);
    nav_attack_state().running.store(false);
}

bool nav_attack_running() { return nav_attack_state().running.load(); }
bool nav_attack_enabled() { return nav_attack_state().enabled.load(); }
double nav_attack_timeout() { return nav_attack_state().timeout.load(); }

// The sweep a test left on ends; a fresh process sweeps nothing, at the default pace.
CORVEL_STATE_RESETS("combat", nullptr, [] {
    disable_nav_attack();
    nav_attack_state().timeout.store(0.05);
})

}  // namespace corvel::combat
