#include "items/auto_chest.h"

#include <memory>
#include <mutex>

#include "actions/find_object.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/threads.h"
#include "combat/flags.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "speak/speak.h"
#include "speech/speech.h"

namespace corvel::items {

namespace {

struct Chest {
    std::mutex mu;  // leaf: the installed pattern
    std::shared_ptr<const Regex> handler;
    // Entered on the speech push thread, left by the chest thread.
    SingleFlight active;
};

Chest& chest() {
    static Chest& c = *new Chest;
    return c;
}

void clog(const std::string& message) {
    quietly("chest", "chest line", [&] { logger::log("chest", message); });
}

void on_chest_line() {
    auto& c = chest();
    if (!c.active.try_enter()) return;  // a flow runs; its own search names the chest again
    try {
        threads::start_daemon(CHEST_THREAD, [] {
            struct Leave {
                ~Leave() { chest().active.leave(); }
            } leave;
            run_chest_flow();
        });
    } catch (const std::exception&) {
        c.active.leave();
        quiet_error_here("chest", "chest thread start");
    }
}

}  // namespace

void enable_auto_chest() {
    auto& c = chest();
    std::lock_guard g(c.mu);
    if (c.handler) return;
    c.handler = speech::add_handler(CHEST_PATTERN, [](const RegexMatch&) { on_chest_line(); });
}

void disable_auto_chest() {
    auto& c = chest();
    std::shared_ptr<const Regex> old;
    {
        std::lock_guard g(c.mu);
        old.swap(c.handler);
    }
    if (old) speech::remove_handler(*old);
}

bool auto_chest_enabled() {
    auto& c = chest();
    std::lock_guard g(c.mu);
    return c.handler != nullptr;
}

bool chest_flow_active() { return chest().active.busy(); }

void run_chest_flow() {
    speak::speak("Opening chest");
    // Only what was on goes off, and only that comes back: a hazard, a script keeping combat off or
    // the full-bag quit must not find combat switched on behind its back.
    const bool worker_was_on = combat::single_target_running();
    const bool attack_was_on = combat::attack_enabled();
    combat::disable_single_target_attack();  // also lets go of a held attack key
    combat::disable_attack();
    struct Restore {
        bool attack, worker;
        ~Restore() {
            try {
                if (attack) combat::enable_attack();
                if (worker) combat::enable_single_target_attack();
            } catch (const std::exception&) {
                quiet_error_here("chest", "combat back on");
            }
        }
    } restore{attack_was_on, worker_was_on};

    if (actions::find_object("Chest", 8, 4.0)) {
        clock::sleep(0.5);
        keyboard::keypress("enter");
        clock::sleep(0.8);
        keyboard::keypress("enter");
        clock::sleep(1.0);
        clog("opened a chest (enter, enter)");
    } else {
        clog("chest announced but not found in the object scan");
    }
}

CORVEL_STATE_RESETS("items", nullptr, disable_auto_chest)

}  // namespace corvel::items
