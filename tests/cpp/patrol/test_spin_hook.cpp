// The walk-abort hook: its throttle, the hazard bail, the stop condition, relocate mode, and each of
// hunt mode's reasons with their texts; arming and disarming through navigation's walk check.
#include "hunt_fixture.h"

namespace corvel::testing {
namespace {

class SpinHookTest : public HuntTest {
protected:
    void SetUp() override {
        HuntTest::SetUp();
        clock_->advance(100.0);  // well past any load-time stamp
    }
    void TearDown() override {
        pt::spin_disarm();
        HuntTest::TearDown();
    }
    // These entities in view, read into the cache now (the hook itself never reads the game).
    void seen_now(const std::vector<Seen>& seen) {
        in_view(seen);
        pt::reset_snap_cache();
        ASSERT_TRUE(pt::snap_cached(0.0));
    }
    // The next check passes the throttle.
    void next_check() { clock_->advance(0.5); }
    void stop_when(std::function<bool()> f) {
        auto& st = pt::internal::state();
        std::lock_guard g(st.stop_when_mu);
        st.active_stop_when = std::move(f);
    }
    static pt::HuntPick target(long long id, int x, int y, std::string name = "Bog Rat") {
        return pt::HuntPick{std::to_string(id), std::move(name), TilePos{x, y}, 0.0};
    }
    static Seen rat(long long id, double tx, double ty, std::string name = "Bog Rat") {
        return Seen{id, 8, 100, std::llround(100000 + (tx - 100) * 1000), std::llround(100000 + (ty - 100) * 1000), name};
    }
};

TEST_F(SpinHookTest, AFullCheckRunsAtMostOncePerRecheckIntervalWithAFloor) {
    struct Case {
        const char* recheck;
        std::vector<double> steps;  // clock advances before each call
        int full_checks;
    } cases[] = {
        {"0.1", {0.2, 0.2, 0.2, 0.2}, 2},  // 0.35 at least: every second call passes
        {"0.5", {0.4, 0.1, 0.4}, 1},
        {"1.0", {1.0, 1.0}, 2},
    };
    for (const auto& c : cases) {
        pt::reset_spin_clocks();
        config::set("hunt_recheck_sec", std::string(c.recheck));
        int calls = 0;
        stop_when([&] { return ++calls, false; });
        pt::spin_check();
        calls = 0;
        for (double s : c.steps) {
            clock_->advance(s);
            pt::spin_check();
        }
        EXPECT_EQ(calls, c.full_checks) << c.recheck;
    }
}

TEST_F(SpinHookTest, AHazardBailCutsOnceEvenInsideTheThrottle) {
    pt::spin_check();  // the throttle starts now
    pt::set_hazard_bail("escaped a hazard \u2014 dropping the walk that led into it");
    EXPECT_EQ(pt::spin_check(), "escaped a hazard \u2014 dropping the walk that led into it");
    EXPECT_EQ(pt::spin_reason(), "hazard-escape");
    EXPECT_EQ(pt::spin_check(), std::nullopt) << "consumed by the check that reported it";
    pt::set_hazard_bail("");
    next_check();
    EXPECT_EQ(pt::spin_check(), std::nullopt) << "an empty bail is none";
}

TEST_F(SpinHookTest, TheStopConditionCutsWithoutAReasonAndAFailingOneIsIgnored) {
    stop_when([]() -> bool { throw std::runtime_error("boom"); });
    EXPECT_EQ(pt::spin_check(), std::nullopt);
    stop_when([] { return true; });
    next_check();
    EXPECT_EQ(pt::spin_check(), "the script's stop condition fired");
    EXPECT_EQ(pt::spin_reason(), std::nullopt);
}

TEST_F(SpinHookTest, RelocateModeCutsForAMonsterThePickerWouldTake) {
    seen_now({rat(-3, 107, 100)});
    pt::spin_arm("relocate", std::nullopt, std::nullopt, std::string("Reed Marsh"));
    EXPECT_TRUE(nav::walk_check_owned_here()) << "armed for this thread";
    EXPECT_EQ(nav::run_walk_check(), "'Bog Rat' in vision (~7t) \u2014 dropping the sweep to hunt");
    EXPECT_EQ(pt::spin_reason(), "mob-in-vision");
    pt::spin_disarm();
    EXPECT_FALSE(nav::walk_check());
    EXPECT_FALSE(nav::walk_check_owner());
    EXPECT_EQ(pt::spin_reason(), "mob-in-vision") << "kept for the patrol to read";
    EXPECT_EQ(pt::spin_leg_region(), std::nullopt);
}

TEST_F(SpinHookTest, RelocateModeKeepsWalkingForAMonsterOutsideTheBounds) {
    seen_now({rat(-3, 107, 100)});
    pt::spin_arm("relocate", std::nullopt, TileRect{0, 105, 0, 200});
    EXPECT_EQ(pt::spin_check(), std::nullopt);
    EXPECT_EQ(pt::spin_reason(), std::nullopt);
}

TEST_F(SpinHookTest, ATargetOnlyRefusedForNowKeepsTheLegAndAVanishedOneEndsIt) {
    pt::note_hunt_start(-5, 12);
    seen_now({rat(-5, 112, 100)});
    pt::hunt_skip_id(-5);
    pt::spin_arm("hunt", target(-5, 112, 100));
    EXPECT_EQ(pt::spin_check(), std::nullopt) << "banned, still in view";
    EXPECT_TRUE(pt::hunt_ledger().open) << "the approach stays open";
    next_check();
    seen_now({rat(-6, 130, 100, "Marsh Wisp")});
    EXPECT_EQ(pt::spin_check(), "target 'Bog Rat' left the entity list (dead/stolen)");
    EXPECT_EQ(pt::spin_reason(), "target-gone");
    const auto ledger = pt::hunt_ledger();
    EXPECT_FALSE(ledger.open);
    EXPECT_EQ(ledger.bands.at(10), (std::array<long long, 2>{0, 1})) << "closed as lost";
}

TEST_F(SpinHookTest, ATargetThatMovedOffTheLegCutsOnlyWhenItMovedAway) {
    struct Case {
        TilePos record;
        TilePos now;
        std::optional<std::string> why;
    } cases[] = {
        {{140, 100}, {140, 115}, std::nullopt},  // 40 left, tolerance 20: 15 is within
        {{140, 100}, {161, 100},
         "target 'Bog Rat' moved ~21t off this leg (40t still to walk, tolerance 20t) \u2014 re-projecting"},
        {{140, 100}, {119, 100}, std::nullopt},  // far, but towards us
        {{110, 100}, {121, 100},
         "target 'Bog Rat' moved ~11t off this leg (10t still to walk, tolerance 10t) \u2014 re-projecting"},
        {{104, 100}, {114, 100}, std::nullopt},  // tolerance never below 10
    };
    for (const auto& c : cases) {
        next_check();
        seen_now({rat(-5, c.now.x, c.now.y)});
        pt::spin_arm("hunt", target(-5, c.record.x, c.record.y));
        EXPECT_EQ(pt::spin_check(), c.why) << c.now;
        EXPECT_EQ(pt::spin_reason(), c.why ? std::optional<std::string>("target-moved") : std::nullopt);
    }
}

TEST_F(SpinHookTest, AClearlyBetterTargetCutsOnceTheCooldownAllows) {
    seen_now({rat(-5, 130, 100), rat(-6, 88, 100, "Marsh Wisp")});
    pt::spin_arm("hunt", target(-5, 130, 100));
    EXPECT_EQ(pt::spin_check(), "'Marsh Wisp' at ~12t beats 'Bog Rat' at ~30t \u2014 retargeting");
    EXPECT_EQ(pt::spin_reason(), "better-target");
    pt::spin_arm("hunt", target(-5, 130, 100));
    next_check();
    EXPECT_EQ(pt::spin_check(), std::nullopt) << "within the 2 s cooldown";
    seen_now({rat(-5, 161, 100), rat(-6, 88, 100, "Marsh Wisp")});
    next_check();
    EXPECT_EQ(pt::spin_reason(), std::nullopt);
    EXPECT_TRUE(pt::spin_check()) << "the cooldown holds back only the better-target test";
    EXPECT_EQ(pt::spin_reason(), "target-moved");
    pt::spin_arm("hunt", target(-5, 130, 100));
    clock_->advance(2.0);
    seen_now({rat(-5, 130, 100), rat(-6, 88, 100, "Marsh Wisp")});
    EXPECT_TRUE(pt::spin_check());
    EXPECT_EQ(pt::spin_reason(), "better-target");
}

TEST_F(SpinHookTest, TheClearRadiusKeepsACloseTargetAndPrefersCloseCandidates) {
    struct Case {
        const char* clear;
        std::vector<Seen> seen;
        std::optional<std::string> why;
    } cases[] = {
        {"10", {rat(-5, 109, 100), rat(-6, 102, 100, "Marsh Wisp")}, std::nullopt},  // 9 tiles: kept
        {"0", {rat(-5, 109, 100), rat(-6, 102, 100, "Marsh Wisp")},
         "'Marsh Wisp' at ~2t beats 'Bog Rat' at ~9t \u2014 retargeting"},
        // A far target with a close candidate and a pack in view: the close one is compared.
        {"10", {rat(-5, 150, 100), rat(-6, 92, 100, "Marsh Wisp"), rat(-7, 100, 85, "Crow"), rat(-8, 100, 86, "Crow"),
                rat(-9, 100, 87, "Crow")},
         "'Marsh Wisp' at ~8t beats 'Bog Rat' at ~50t \u2014 retargeting"},
    };
    config::set("hunt_retarget_margin_ratio", std::string("0.5"));
    for (const auto& c : cases) {
        pt::reset_spin_clocks();
        config::set("hunt_clear_within", std::string(c.clear));
        seen_now(c.seen);
        pt::spin_arm("hunt", target(-5, static_cast<int>((c.seen[0].wx - 100000) / 1000 + 100), 100));
        EXPECT_EQ(pt::spin_check(), c.why) << c.clear;
    }
}

TEST_F(SpinHookTest, HuntModeWithoutATargetCutsOnlyForTheBailOrTheStop) {
    seen_now({rat(-5, 130, 100), rat(-6, 88, 100, "Marsh Wisp")});
    pt::spin_arm("hunt");
    EXPECT_EQ(pt::spin_check(), std::nullopt);
    pt::spin_arm("patrol", target(-5, 130, 100));
    next_check();
    EXPECT_EQ(pt::spin_check(), std::nullopt) << "a mode neither relocate nor hunt";
}

TEST_F(SpinHookTest, WithTheHookSwitchedOffArmingChangesNothing) {
    pt::set_hazard_bail("escaped");
    pt::spin_check();
    config::set("hunt_spin", std::string("false"));
    pt::spin_arm("relocate");
    EXPECT_FALSE(nav::walk_check());
    EXPECT_EQ(pt::spin_mode(), std::nullopt);
    EXPECT_EQ(pt::spin_reason(), "hazard-escape") << "arming did not clear the last reason";
}

}  // namespace
}  // namespace corvel::testing
