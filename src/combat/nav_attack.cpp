#include "combat/nav_attack.h"

#include <atomic>
#include <string>
#include <vector>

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

struct State {
    std::atomic<bool> running{false}, enabled{false};
    std::atomic<double> timeout{0.05};
};

State& state() {
    static State& s = *new State;  // never destroyed: the loop may still run during exit
    return s;
}

void sweep_loop() {
    const auto nav_keys = config::get_list("nav_keys", "|", std::vector<std::string>{"k", "o", ";", "l"});
    const auto attack_keys = config::get_list("keys_attack", "|", std::vector<std::string>{"h"});
    State& s = state();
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
    State& s = state();
    s.enabled.store(true);
    s.timeout.store(timeout);
    s.running.store(true);
    threads::start_daemon("corvel-nav-attack", sweep_loop);
}

void disable_nav_attack() {
    state().enabled.store(false);
    state().running.store(false);
}

bool nav_attack_running() { return state().running.load(); }
bool nav_attack_enabled() { return state().enabled.load(); }
double nav_attack_timeout() { return state().timeout.load(); }

}  // namespace corvel::combat
