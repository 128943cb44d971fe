#pragma once
// A clean combat state for one test: empty settings (restored afterwards), attacking on, nothing
// ignored, no players, no ready times, no counts, bar unknown, no filler, nothing bound, and every
// key press, key-down and key-up recorded instead of sent.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../config/fresh_settings.h"
#include "../base/seams.h"
#include "base/threads.h"
#include "combat/combat.h"
#include "combat/binding.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "combat/state.h"
#include "combat/swing.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "speech/dispatch.h"

namespace corvel::testing {

class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = config::store().snapshot();
        // Key settings are judged as the loaded module judges them, whatever an earlier test of the
        // process installed: by the keyboard's key table, and skill keys by combat's skill-bar tabs.
        keyboard::install_hooks();
        combat::install_hooks();
        corvel::testing::fresh_settings();
        record_keys();
        combat::set_speed_attack(0.0);  // no pause between swings: the tests count them, not time them
    }
    void TearDown() override {
        seams_.restore_all();
        config::store().replace(saved_);
    }

    // Marks the worker running for a test that drives its steps itself. A worker an earlier test armed
    // may still be in its last turn: it ends first, since the flag at its generation would make it
    // current again, and it would engage beside the test with this test's seams.
    void take_running_flag() {
        combat::disable_single_target_attack();
        std::shared_ptr<corvel::threads::Thread> earlier;
        {
            std::lock_guard g(combat::combat_state().arm_mu);
            earlier = combat::combat_state().single_target_thread;
        }
        if (earlier) {
            ASSERT_TRUE(earlier->join(30.0)) << "an earlier test's combat worker never ended";
        }
        combat::combat_state().single_target_running.store(true);
    }

    // Presses go to `events` as "press x", "down x", "up x"; on_press runs after each press.
    void record_keys() {
        seams_.install(keyboard::keypress_hook(),
                       [this](std::string_view k, const std::optional<std::string>&, std::optional<double>,
                              std::optional<double>) { note("press " + std::string(k)); on_press(std::string(k)); });
        seams_.install(keyboard::keydown_hook(), [this](const std::string& k) { note("down " + k); });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) { note("up " + k); });
    }
    virtual void on_press(const std::string&) {}

    void note(const std::string& e) {
        std::lock_guard g(mu_);
        events_.push_back(e);
    }
    std::vector<std::string> events() {
        std::lock_guard g(mu_);
        return events_;
    }
    void clear_events() {
        std::lock_guard g(mu_);
        events_.clear();
    }
    static void set(const std::string& key, const std::string& value) { config::set(key, value); }

    Seams seams_;
    config::Settings saved_;
    std::mutex mu_;
    std::vector<std::string> events_;
};

}  // namespace corvel::testing
