// Arming and disarming combat, the fusion beast on and off, and the exact nudge's taps.
#include <gtest/gtest.h>

#include "chain_fixture.h"

namespace corvel::testing {
namespace {

using chain::ChainFarmer;

class ChainArming : public ChainTest {
protected:
    ChainFarmer f{chain::MARION, chain::southern()};
    // Each tap moves the character one tile the way the key points.
    void taps_move() {
        on_key = [](const std::string& k) {
            TilePos p = tile();
            if (k == "d") ++p.x;
            if (k == "a") --p.x;
            if (k == "s") ++p.y;
            if (k == "w") --p.y;
            place(p.x, p.y);
        };
    }
};

TEST_F(ChainArming, ArmingWalksBothModesPausesBetweenAndSwitchesAttackAndWorkerOn) {
    combat::disable_attack();
    const double t0 = clock::monotonic();
    std::vector<double> key_times;
    on_key = [&](const std::string&) { key_times.push_back(clock::monotonic() - t0); };
    f.arm();
    EXPECT_EQ(calls, (std::vector<std::string>{"key v until enemies", "key b until pacifist mode with counterattack",
                                               "worker on"}));
    ASSERT_EQ(key_times.size(), 2u);
    EXPECT_NEAR(key_times[1] - key_times[0], 0.2, 1e-6);
    EXPECT_TRUE(combat::attack_enabled());
}

TEST_F(ChainArming, DisarmingTurnsAttackAndWorkerOffEvenWhenTheKeysCannotBeReleased) {
    auto keys = keyboard::keyup_hook().install([](const std::string&) { throw OSError("no keyboard"); });
    f.arm();
    ASSERT_TRUE(combat::attack_enabled());
    f.disarm();
    EXPECT_FALSE(combat::attack_enabled());
    EXPECT_FALSE(combat::single_target_running());
}

TEST_F(ChainArming, MountingNeedsANamedBeastAndAnyMountErrorIsAWalk) {
    struct Case {
        const char* name;
        bool answer, throws, mounted;
        bool asked;
    };
    for (const Case& k : {Case{"", true, false, false, false}, Case{"   ", true, false, false, false},
                          Case{"Bluish White Horse", true, false, true, true},
                          Case{"Bluish White Horse", false, false, false, true},
                          Case{"Bluish White Horse", true, true, false, true}}) {
        config::set("fusion_beast_name", k.name);
        mount_answer = k.answer;
        mount_throws = k.throws;
        calls.clear();
        EXPECT_EQ(f.mount(), k.mounted) << "'" << k.name << "'";
        EXPECT_EQ(calls_of("mount").size(), k.asked ? 1u : 0u) << "'" << k.name << "'";
    }
}

TEST_F(ChainArming, DismountingAsksWithoutAnySettingAndDropsErrors) {
    f.dismount();
    mount_throws = true;
    EXPECT_NO_THROW(f.dismount());
    EXPECT_EQ(calls, (std::vector<std::string>{"dismount", "dismount"}));
}

TEST_F(ChainArming, TheNudgeClosesXFirstOneTapAPass) {
    taps_move();
    place(10, 20);
    EXPECT_TRUE(f.nudge_exact(12, 18));
    EXPECT_EQ(calls, (std::vector<std::string>{"key d", "key d", "key w", "key w"}));
}

TEST_F(ChainArming, OnTheTileNoKeyAndATimeOutOfZeroReadsNothing) {
    place(12, 18);
    EXPECT_TRUE(f.nudge_exact(12, 18));
    EXPECT_FALSE(f.nudge_exact(12, 18, 0));
    EXPECT_FALSE(f.nudge_exact(12, 18, -1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ChainArming, ACharacterThatDoesNotMoveIsGivenUpOnTheFifthPass) {
    place(10, 10);
    const double t0 = clock::monotonic();
    EXPECT_FALSE(f.nudge_exact(14, 10));
    EXPECT_EQ(calls_of("key").size(), 4u);
    EXPECT_NEAR(clock::monotonic() - t0, 4 * 0.15, 1e-9);
}

TEST_F(ChainArming, ACharacterThatKeepsMovingWithoutArrivingRunsToTheTimeOut) {
    // Each tap moves it, but always away along y: never stale, never there.
    on_key = [](const std::string&) { place(tile().x, tile().y + 1); };
    place(10, 10);
    const double t0 = clock::monotonic();
    EXPECT_FALSE(f.nudge_exact(20, 10));
    EXPECT_GE(clock::monotonic() - t0, 8.0);
    EXPECT_LT(clock::monotonic() - t0, 8.0 + 0.15 + 1e-9);
}

}  // namespace
}  // namespace corvel::testing
