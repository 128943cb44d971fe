// Hazard zones: containment, the int() reading of zone values, arming (order, refusals, clearance,
// region, its line, the poller start), the planner's copy by map, the monster test with its pad and
// missing scale, and the run's reset.
#include <cmath>
#include <limits>

#include "hazard_fixture.h"

namespace corvel::testing {
namespace {

using ZV = pt::ZoneValue;

TEST_F(HazardTest, AZoneHoldsTheTilesOfBothInclusiveRangesAndAReversedOneHoldsNone) {
    pt::enable_hazard_escape({zone(12, 10, 20, 25)});
    for (int x = 9; x <= 13; ++x)
        for (int y = 19; y <= 26; ++y) EXPECT_FALSE(pt::hazard_of(x, y)) << "a reversed range holds nothing";
    pt::reset_hazard_zones();
    pt::enable_hazard_escape({zone(10, 12, 20, 20), zone(10, 12, 20, 20)});
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{10, 20, true}, {12, 20, true}, {11, 20, true}, {13, 20, false}, {11, 21, false}, {9, 20, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(pt::hazard_of(c.x, c.y).has_value(), c.inside) << c.x << "," << c.y;
    }
    EXPECT_EQ(pt::armed_zones()->size(), 2u) << "the same rectangle twice is stored twice";
    EXPECT_EQ(pt::hazard_of(11, 20), (TileRect{10, 12, 20, 20}));
}

TEST_F(HazardTest, ZoneValuesAreReadAsIntReadsThem) {
    struct Case {
        ZV v;
        std::optional<int> out;
        const char* kind;
    } cases[] = {
        {1.9, 1, ""},
        {-1.9, -1, ""},
        {5LL, 5, ""},
        {std::string("7"), 7, ""},
        {std::string(" 8 "), 8, ""},
        {std::string("-3"), -3, ""},
        {std::string("1.5"), std::nullopt, "ValueError"},
        {std::string("seven"), std::nullopt, "ValueError"},
        {std::nan(""), std::nullopt, "ValueError"},
        {std::numeric_limits<double>::infinity(), std::nullopt, "OverflowError"},
        {1e12, std::nullopt, "OverflowError"},
        {pt::UnreadableValue{"TypeError", "int() argument must be ..."}, std::nullopt, "TypeError"},
    };
    for (const auto& c : cases) {
        if (c.out) {
            EXPECT_EQ(pt::zone_int(c.v), *c.out);
            continue;
        }
        try {
            pt::zone_int(c.v);
            ADD_FAILURE() << "accepted a value int() refuses (" << c.kind << ")";
        } catch (const std::exception&) {
            EXPECT_EQ(describe_current().kind, c.kind);
        }
    }
}

TEST_F(HazardTest, ArmingStoresEachZoneAsFourIntegersAndLogsTheArmedSet) {
    pt::enable_hazard_escape({zone({1.9, 5LL, std::string("7"), 8LL})}, 1.5, 0LL, std::string("Reed Marsh"));
    EXPECT_EQ(*pt::armed_zones(), (std::vector<TileRect>{{1, 5, 7, 8}}));
    pt::enable_hazard_escape({zone(20, 30, 40, 50)}, 1.5, 0LL, std::nullopt);
    EXPECT_EQ(pt::hazard_region(), "Reed Marsh") << "a call without a region keeps the earlier one";
    EXPECT_EQ(hazard_lines(), (std::vector<std::string>{
                                  "escape armed: zones=[(1, 5, 7, 8)] clearance=0 region='Reed Marsh'",
                                  "escape armed: zones=[(1, 5, 7, 8), (20, 30, 40, 50)] clearance=0 region='Reed Marsh'",
                              }));
}

TEST_F(HazardTest, ArmingNothingLogsAnEmptySetAndStartsNoPoller) {
    pt::enable_hazard_escape({});
    EXPECT_EQ(hazard_lines(), (std::vector<std::string>{"escape armed: zones=[] clearance=0 region=None"}));
    EXPECT_TRUE(poller_starts().empty());
    EXPECT_FALSE(pt::hazard_running());
}

TEST_F(HazardTest, AZoneArmingCannotReadFailsThereAndKeepsTheZonesBeforeIt) {
    struct Case {
        pt::ZoneArg bad;
        const char* kind;
    } cases[] = {
        {zone({1LL, 2LL, 3LL}), "ValueError"},                      // three values: no consumer could take it apart
        {zone({1LL, 2LL, 3LL, 4LL, 5LL}), "ValueError"},
        {zone({1LL, 2LL, std::string("x"), 4LL}), "ValueError"},
        {pt::ZoneArg{{}, pt::UnreadableValue{"TypeError", "'int' object is not iterable"}}, "TypeError"},
    };
    for (const auto& c : cases) {
        reset_hazards();
        clock_->advance(1.0);  // past the logger's repeat filter
        const auto lines_before = hazard_lines().size();
        try {
            pt::enable_hazard_escape({zone(1, 2, 3, 4), c.bad, zone(5, 6, 7, 8)}, 1.5, 9LL, std::string("Marsh"));
            ADD_FAILURE() << "armed a zone it cannot read";
        } catch (const std::exception&) {
            EXPECT_EQ(describe_current().kind, c.kind);
        }
        EXPECT_EQ(*pt::armed_zones(), (std::vector<TileRect>{{1, 2, 3, 4}}));
        EXPECT_EQ(pt::hazard_clearance(), 0) << "the clearance of the failed call is not taken";
        EXPECT_EQ(pt::hazard_region(), std::nullopt);
        EXPECT_EQ(hazard_lines().size(), lines_before) << "no arming line";
        EXPECT_FALSE(pt::hazard_running()) << "no poller";
    }
}

TEST_F(HazardTest, TheClearanceIsTheLargestGivenUntilTheReset) {
    pt::enable_hazard_escape({}, 1.5, 4LL);
    pt::enable_hazard_escape({}, 1.5, 2LL);
    EXPECT_EQ(pt::hazard_clearance(), 4);
    pt::enable_hazard_escape({}, 1.5, std::string("6"));
    EXPECT_EQ(pt::hazard_clearance(), 6);
    pt::reset_hazard_zones();
    EXPECT_EQ(pt::hazard_clearance(), 0);
    EXPECT_EQ(pt::hazard_region(), std::nullopt);
    EXPECT_TRUE(pt::armed_zones()->empty());
}

TEST_F(HazardTest, ThePlannerGetsTheZonesOfTheArmedMapOnly) {
    pt::enable_hazard_escape({zone(1, 2, 3, 4)}, 1.5, 0LL, std::string("reed marsh"));
    struct Case {
        std::optional<std::string> asked;
        bool gets_zones;
    } cases[] = {
        {std::string("REED MARSH "), true},
        {std::string(" Reed Marsh"), true},
        {std::string("Old Quarry"), false},
        {std::string("North Reed Marsh"), false},  // equality here, not containment
        {std::nullopt, true},
        {std::string(""), true},  // no map name yet
    };
    for (const auto& c : cases) EXPECT_EQ(pt::hazard_rects(c.asked).size(), c.gets_zones ? 1u : 0u) << c.asked.value_or("-");
    // A copy: changing it changes nothing armed.
    auto copy = pt::hazard_rects(std::nullopt);
    copy.clear();
    EXPECT_EQ(pt::armed_zones()->size(), 1u);
    // Zones armed without a region apply to every map.
    pt::reset_hazard_zones();
    pt::enable_hazard_escape({zone(1, 2, 3, 4)});
    EXPECT_EQ(pt::hazard_rects(std::string("Old Quarry")).size(), 1u);
}

TEST_F(HazardTest, AMonsterUpToFiveTilesOutsideAZoneCountsAsInside) {
    pt::enable_hazard_escape({zone(50, 60, 50, 60)});
    // The character at tile (40, 40), world (40000, 40000), 1000 world units a tile.
    struct Case {
        double tx, ty;
        bool inside;
    } cases[] = {
        {45, 55, true},   {44, 55, false}, {65, 55, true},  {66, 55, false}, {55, 45, true},
        {55, 44, false},  {65, 65, true},  {66, 65, false}, {45, 45, true},  {55, 55, true},
        {44.5, 55, false},  // 44.5 rounds half to even: 44, six tiles out
    };
    for (const auto& c : cases) {
        const double wx = 40000 + (c.tx - 40) * 1000, wy = 40000 + (c.ty - 40) * 1000;
        EXPECT_EQ(pt::mob_in_hazard_at(wx, wy, 40000, 40000, 40, 40, 1000.0, pt::HAZARD_TARGET_PAD), c.inside)
            << c.tx << "," << c.ty;
    }
    EXPECT_TRUE(pt::mob_in_hazard_at(45500, 55000, 40000, 40000, 40, 40, 1000.0, 5)) << "45.5 rounds to 46";
    EXPECT_FALSE(pt::mob_in_hazard_at(std::nullopt, 55000, 40000, 40000, 40, 40, 1000.0, 5)) << "no wx: nowhere";
    // The picker's entry point takes the same rule.
    EXPECT_TRUE(pt::mob_in_hazard(45000, 55000, 40000, 40000, 40, 40, 1000.0));
}

TEST_F(HazardTest, WithoutAScaleNoMonsterIsInAZoneAndThatIsLoggedOnce) {
    EXPECT_FALSE(pt::mob_in_hazard_at(55000, 55000, 40000, 40000, 40, 40, std::nullopt, 5));
    EXPECT_TRUE(hazard_lines().empty()) << "no zones armed: nothing to warn about";
    pt::enable_hazard_escape({zone(50, 60, 50, 60)});
    for (auto scale : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{}}) {
        clock_->advance(1.0);
        EXPECT_FALSE(pt::mob_in_hazard_at(55000, 55000, 40000, 40000, 40, 40, scale, 5));
    }
    const auto lines = hazard_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "cannot place mobs on the map (no scale) \u2014 the in-hazard target filter is not running"),
              1);
}

TEST_F(HazardTest, DisarmingKeepsTheZonesForThePlannerAndThePicker) {
    pt::enable_hazard_escape({zone(50, 60, 50, 60)});
    pt::disable_hazard_escape();
    EXPECT_FALSE(pt::hazard_running());
    EXPECT_EQ(pt::hazard_rects(std::nullopt).size(), 1u);
    EXPECT_TRUE(pt::mob_in_hazard_at(55000, 55000, 40000, 40000, 40, 40, 1000.0, 5));
}

TEST_F(HazardTest, ArmingStartsAPollerWheneverTheLastOneIsNoLongerAlive) {
    pt::enable_hazard_escape({zone(1, 2, 3, 4)}, 2.5);
    ASSERT_EQ(poller_starts(1).size(), 1u);
    EXPECT_EQ(poller_starts()[0].first, 2.5);
    EXPECT_TRUE(pt::hazard_running());
    pt::enable_hazard_escape({zone(5, 6, 7, 8)}, 9.0);
    EXPECT_EQ(poller_starts().size(), 1u) << "the living poller serves the new zones";

    // The poller ends on the run's exit and leaves the flag set: the next run's arming still gets one.
    release_pollers_.set();
    ASSERT_TRUE(pt::hazard_thread()->join(5.0));
    release_pollers_.clear();
    EXPECT_TRUE(pt::hazard_running());
    pt::reset_hazard_zones();
    pt::enable_hazard_escape({zone(1, 2, 3, 4)}, 1.0);
    ASSERT_EQ(poller_starts(2).size(), 2u);

    // Disarmed and armed again while the old poller still sleeps: a new one, and the old one's
    // generation is no longer the latest, so it ends at its next test.
    const long long old_gen = poller_starts()[1].second;
    pt::disable_hazard_escape();
    pt::enable_hazard_escape({zone(1, 2, 3, 4)}, 1.0);
    ASSERT_EQ(poller_starts(3).size(), 3u);
    EXPECT_GT(poller_starts()[2].second, old_gen);
}

TEST_F(HazardTest, AStalePollerEndsAtItsNextTest) {
    auto& s = pt::internal::state();
    s.hazard_running.store(true);
    const long long gen = s.hazard_poller_gen.fetch_add(1) + 1;
    int pumps = 0;
    pump_ = [&] {
        if (++pumps == 2) s.hazard_poller_gen.fetch_add(1);  // a newer arming
    };
    pt::hazard_loop(0.0, gen);  // returns: no exit needed
    EXPECT_EQ(pumps, 2);
}

TEST_F(HazardTest, TheResetGivesAttacksBackThatTheHazardSwitchHeldOff) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    pt::update_hazard_combat(15, 15);
    ASSERT_FALSE(combat::attack_enabled());
    pt::reset_hazard_zones();  // the next run's start
    EXPECT_TRUE(combat::attack_enabled());
    EXPECT_FALSE(pt::hazard_combat_suppressed());

    // Attacks the script switched off stay off.
    combat::disable_attack();
    pt::reset_hazard_zones();
    EXPECT_FALSE(combat::attack_enabled());
}

}  // namespace
}  // namespace corvel::testing

namespace corvel::testing {
namespace {

TEST(ZoneLanes, TheQuickTestAgreesWithTheZoneWalkForAnyCountOfZones) {
    const std::vector<std::vector<TileRect>> sets = {
        {},
        {{10, 12, 20, 20}},
        {{10, 12, 20, 20}, {12, 10, 20, 25}, {0, 0, 0, 0}, {-5, -1, -5, -1}},             // four: one lane group
        {{10, 12, 20, 20}, {12, 10, 20, 25}, {0, 0, 0, 0}, {-5, -1, -5, -1}, {30, 31, 5, 40}},  // five: padding
    };
    for (const auto& zones : sets) {
        const pt::ZoneLanes lanes(zones);
        for (int x = -7; x <= 33; ++x)
            for (int y = -7; y <= 42; ++y) {
                bool any = false;
                for (const auto& z : zones) any = any || z.contains(x, y);
                ASSERT_EQ(lanes.any_contains(x, y), any) << zones.size() << " zones, tile " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace corvel::testing
