// Process supervision as the modules below it see it once it has loaded.
#include <gtest/gtest.h>

#include "../platform/fake_platform.h"
#include "health/hooks.h"
#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "process/process.h"

namespace corvel::testing {
namespace {

class ProcessWiring : public ::testing::Test {
protected:
    void SetUp() override { process::install_hooks(); }
    void TearDown() override {
        // Nothing else installs these in this binary: back to their fallbacks for the other tests.
        navigation::game_process_alive_hook().set({});
        navigation::restart_and_login_hook().set({});
        navigation::game_signals_age_hook().set({});
        health::is_recovering_hook().set({});
        health::restart_enabled_hook().set({});
        health::restart_and_login_hook().set({});
        health::restart_now_hook().set({});
        health::game_process_alive_hook().set({});
        health::read_silence_is_network_hook().set({});
        health::kill_cooldown_active_hook().set({});
        patrol::neighbours::read_silence_is_network_hook().set({});
        patrol::neighbours::clear_network_hold_hook().set({});
        patrol::neighbours::kill_cooldown_active_hook().set({});
        patrol::neighbours::process_is_recovering_hook().set({});
        patrol::neighbours::restart_enabled_hook().set({});
        patrol::neighbours::restart_and_login_hook().set({});
        health::manual_login_needed_hook().set({});
        process::set_manual_login_needed(false);
    }
    FakePlatformScope os;
};

TEST_F(ProcessWiring, NavigationAsksTheProcessCheck) {
    EXPECT_FALSE(navigation::game_process_alive_hook()()) << "no game window on the desktop";
    os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_TRUE(navigation::game_process_alive_hook()());
    auto gone = process::game_process_alive_hook().install([] { return false; });
    EXPECT_FALSE(navigation::game_process_alive_hook()()) << "a test's seam at the provider reaches navigation";
}

TEST_F(ProcessWiring, ThePatrolWatchdogsForcedRelaunchAndHealthsLatchQuestionReachTheRecovery) {
    std::vector<bool> asked;
    auto recovery = process::restart_and_login_hook().install([&asked](bool force) {
        asked.push_back(force);
        return true;
    });
    EXPECT_TRUE(patrol::neighbours::restart_and_login(true));
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(health::manual_login_needed_hook()());
    process::set_manual_login_needed(true);
    EXPECT_TRUE(health::manual_login_needed_hook()());
}

}  // namespace
}  // namespace corvel::testing
