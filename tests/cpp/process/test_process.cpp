// Process supervision as the modules below it see it once it has loaded.
#include <gtest/gtest.h>

#include "../platform/fake_platform.h"
#include "health/hooks.h"
#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "process/process.h"
#include "process_answers.h"

namespace corvel::testing {
namespace {

class ProcessWiring : public ::testing::Test {
protected:
    void SetUp() override { process::install_hooks(); }
    void TearDown() override {
        // Nothing else installs these in this binary: back to their fallbacks for the other tests (the
        // relaunch answers with answers_).
        navigation::game_signals_age_hook().set({});
        patrol::neighbours::clear_network_hold_hook().set({});
        health::manual_login_needed_hook().set({});
        process::set_manual_login_needed(false);
    }
    FakePlatformScope os;
    ProcessAnswers answers_;
};

TEST_F(ProcessWiring, EveryCallerAsksTheProcessCheck) {
    EXPECT_FALSE(window::game_process_alive()) << "no game window on the desktop";
    os->exit_codes[6000] = 259;
    os->images[6000] = "orrin.exe";
    process::set_game_pid(6000);
    EXPECT_TRUE(window::game_process_alive()) << "the remembered process runs: process supervision answers";
    process::set_game_pid(0);
    os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_TRUE(window::game_process_alive());
    auto gone = window::game_process_alive_hook().install([] { return false; });
    EXPECT_FALSE(window::game_process_alive()) << "a test's seam reaches every caller";
}

TEST_F(ProcessWiring, TheRelaunchAnswersReachTheRecovery) {
    std::vector<bool> asked;
    auto recovery = shared_state::restart_and_login_hook().install([&asked](bool force) {
        asked.push_back(force);
        return true;
    });
    EXPECT_TRUE(shared_state::restart_and_login(true));
    EXPECT_TRUE(shared_state::restart_now()) << "the recovery without force is the same recovery";
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_FALSE(health::manual_login_needed_hook()());
    process::set_manual_login_needed(true);
    EXPECT_TRUE(health::manual_login_needed_hook()());
}

}  // namespace
}  // namespace corvel::testing
