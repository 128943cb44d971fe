// The route prefix (due spawn points, elite lead points) and spawn-ground homing.
#include <stdexcept>

#include "../config/fresh_settings.h"
#include "relocate_fixture.h"
#include "respawn/respawn.h"

namespace corvel::testing {
namespace {

class RelocatePrefixTest : public RelocateTest {
protected:
    Tiles prefix(TilePos cur = {100, 100}, TileRect box = {0, 200, 0, 200}) {
        const rl::Frame f(cur, {});
        return rl::route_prefix(f, kMap, {box.x0, box.x1, box.y0, box.y1});
    }
    void predict() { config::set("respawn_prediction", std::string("true")); }
};

// ---- Due spawn points ------------------------------------------------------------------------------

TEST_F(RelocatePrefixTest, DuePointsAreFilteredByDistanceBoxAndWalls) {
    predict();
    wall_square(150, 150, 4);
    struct Case {
        const char* name;
        pt::DueSpawn point;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"on the character's tile", {100, 100, 0.0, "a"}, false},
        {"on a neighbour", {101, 99, 0.0, "a"}, false},
        {"two tiles away", {102, 100, 0.0, "a"}, true},
        {"2 tiles left of the box", {-2, 50, 0.0, "a"}, true},
        {"3 tiles left of the box", {-3, 50, 0.0, "a"}, false},
        {"2 tiles below the box", {50, 202, 0.0, "a"}, true},
        {"3 tiles below the box", {50, 203, 0.0, "a"}, false},
        {"walled 4 tiles all round", {150, 150, 0.0, "a"}, false},
    };
    for (const auto& c : cases) {
        due = {c.point};
        const Tiles want = c.kept ? Tiles{{static_cast<int>(c.point.x), static_cast<int>(c.point.y)}} : Tiles{};
        EXPECT_EQ(prefix(), want) << c.name;
    }
}

TEST_F(RelocatePrefixTest, DuePointsAreCountedAndAnnouncedWithTheSoonestBeforeFiltering) {
    predict();
    wall(60, 60, 60, 60);
    // The overdue first one stands on the character's tile and is left out; two nudge onto (59, 59).
    due = {{100, 100, 0.0, "wolf"}, {60, 60, 12.5, "wolf"}, {59, 59, 40.0, "bear"}};
    EXPECT_EQ(prefix(), (Tiles{{59, 59}, {59, 59}})) << "equal tiles are not merged here";
    EXPECT_EQ(due_routes, 1);
    EXPECT_EQ(due_horizons, (std::vector<double>{60.0, 60.0})) << "asked twice, both with a minute's horizon";
    EXPECT_EQ(lines_with("DUE"),
              (std::vector<std::string>{"[patrol]  drought \u2014 2 spawn point(s) DUE to respawn (soonest 0s); routing there first"}));

    console_.clear();
    clock_->advance(1.0);
    due = {{130, 130, 12.5, "wolf"}};
    prefix();
    EXPECT_EQ(lines_with("DUE"),
              (std::vector<std::string>{"[patrol]  drought \u2014 1 spawn point(s) DUE to respawn (soonest 12s); routing there first"}))
        << "no decimals, halves to even";
}

TEST_F(RelocatePrefixTest, NothingDueNothingCountedOrSaid) {
    struct Case {
        const char* name;
        bool on;
        std::vector<pt::DueSpawn> due;
        std::size_t asks;
    };
    const std::vector<Case> cases = {
        {"prediction off: the clock is not even asked", false, {{50, 50, 0.0, "a"}}, 0},
        {"every point filtered out", true, {{100, 100, 0.0, "a"}, {300, 300, 0.0, "a"}}, 1},
        {"no point due", true, {}, 1},
    };
    for (const auto& c : cases) {
        config::set("respawn_prediction", std::string(c.on ? "yes" : "no"));
        due = c.due;
        due_horizons.clear();
        console_.clear();
        EXPECT_EQ(prefix(), Tiles{}) << c.name;
        EXPECT_EQ(due_horizons.size(), c.asks) << c.name;
        EXPECT_EQ(due_routes, 0) << c.name;
        EXPECT_TRUE(lines_with("DUE").empty()) << c.name;
    }
}

TEST_F(RelocatePrefixTest, FailuresAroundTheDuePointsCostOnlyTheirOwnPart) {
    predict();
    elite = {{20, 20}};
    {
        auto broken = pt::due_points_hook().install([](std::string_view, double) -> std::vector<pt::DueSpawn> {
            throw std::runtime_error("spawn store busy");
        });
        EXPECT_EQ(prefix(), (Tiles{{20, 20}})) << "a failing clock: no due points, the elite lead still comes";
    }
    due = {{50, 50, 3.0, "a"}};
    {
        auto broken = pt::note_due_route_hook().install([] { throw std::runtime_error("telemetry"); });
        EXPECT_EQ(prefix(), (Tiles{{50, 50}, {20, 20}})) << "failing telemetry keeps the points";
        EXPECT_EQ(lines_with("DUE").size(), 1u) << "and the line";
    }
    console_.clear();
    clock_->advance(1.0);
    int asks = 0;
    auto second_empty = pt::due_points_hook().install([&](std::string_view, double) {
        return ++asks == 1 ? std::vector<pt::DueSpawn>{{50, 50, 3.0, "a"}} : std::vector<pt::DueSpawn>{};
    });
    EXPECT_EQ(prefix(), (Tiles{{50, 50}, {20, 20}}));
    EXPECT_TRUE(lines_with("DUE").empty()) << "an empty second answer says nothing";
}

// ---- Elite lead ----------------------------------------------------------------------------------

TEST_F(RelocatePrefixTest, EliteLeadFollowsTheDuePointsWithoutRepeatsAndUnmoved) {
    predict();
    wall(60, 60, 60, 60);
    due = {{120, 120, 5.0, "a"}};
    elite = {{50, 50}, {120, 120}, {60, 60}, {50, 50}, {300, 300}};
    EXPECT_EQ(prefix(), (Tiles{{120, 120}, {50, 50}, {60, 60}, {300, 300}}))
        << "walls and the box are the clean-up's business, not the lead's";
}

TEST_F(RelocatePrefixTest, TheEliteLeadIsAskedOnEveryDroughtWhicheverSourceAnswers) {
    elite = {{150, 150}};
    route({12, 11}, {0, 200, 0, 200}, 45, {}, Tiles{{50, 50}});
    const auto led = route({100, 100}, {0, 200, 0, 200});
    ASSERT_FALSE(led.empty());
    EXPECT_EQ(led.front(), (TilePos{130, 130})) << "the lead comes first";
    {
        auto broken = pt::relocate_elite_lead_hook().install([](std::string_view) -> Tiles { throw std::runtime_error("x"); });
        route({100, 100}, {0, 200, 0, 200});
    }
    EXPECT_EQ(elite_asked, (std::vector<std::string>{kMap, kMap}));
    EXPECT_EQ(rl::drought_count(), 3);
}

// ---- Spawn-ground homing ---------------------------------------------------------------------------

class HomingTest : public RelocateTest {
protected:
    // One normal zone on both axes from lo to hi: its middle and its reach follow from the bounds.
    void ground(int lo, int hi) { zones({{"normal", lo, hi, lo, hi}}); }
    bool homed(TilePos cur = {100, 100}, TileRect box = {0, 200, 0, 200}) {
        console_.clear();
        clock_->advance(200.0);  // past the homing line's gap, so each homing says so
        route(cur, box);
        return !lines_with("nothing in sight").empty();
    }
};

TEST_F(HomingTest, TheWholeGroundMustLieWithinNineTenthsOfTheVision) {
    struct Case {
        const char* name;
        int lo, hi;
        const char* vision;  // nullptr: the default 79
        bool homes;
    };
    const std::vector<Case> cases = {
        {"reach 71 within 71.1 of the default vision", 29, 171, nullptr, true},
        {"reach 72 beyond it", 29, 172, nullptr, false},
        {"reach exactly 90 with vision 100", 10, 190, "100", true},
        {"reach 91 with vision 100", 10, 191, "100", false},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        if (c.vision) config::set("mob_vision_tiles", std::string(c.vision));
        ground(c.lo, c.hi);
        EXPECT_EQ(homed(), c.homes) << c.name;
    }
}

TEST_F(HomingTest, TheMiddleMustLieInTheBoxWithTwoTilesOfSlack) {
    ground(80, 120);  // middle (100, 100)
    EXPECT_TRUE(homed({50, 50}, {0, 98, 0, 200}));
    EXPECT_FALSE(homed({50, 50}, {0, 97, 0, 200}));
    EXPECT_FALSE(homed({50, 50}, {0, 200, 103, 200}));
    EXPECT_TRUE(homed({50, 50}, {0, 200, 102, 200}));
    config::set("spawn_centre_homing", std::string("off"));
    EXPECT_FALSE(homed());
}

TEST_F(HomingTest, TheRouteIsTheMiddleAndItsRingAndTheLineNamesTheGround) {
    ground(10, 190);
    config::set("mob_vision_tiles", std::string("100"));
    EXPECT_EQ(route({100, 100}, {0, 200, 0, 200}), (Tiles{{100, 94}, {106, 100}, {100, 106}, {94, 100}}))
        << "standing on the middle: the ring alone";
    clock_->advance(121.0);
    console_.clear();
    EXPECT_EQ(route({130, 100}, {0, 200, 0, 200}), (Tiles{{100, 100}, {100, 94}, {106, 100}, {100, 106}, {94, 100}}));
    EXPECT_EQ(lines_with("nothing in sight"),
              (std::vector<std::string>{
                  "[patrol]  nothing in sight \u2014 waiting where the walk is shortest, the middle of reed marsh's spawn "
                  "ground at (100,100) (was 30 tiles away; the whole ground is within 90 tiles, inside the 100-tile vision)"}));
}

TEST_F(HomingTest, TheLineComesAtMostEveryTwoMinutes) {
    ground(80, 120);
    for (int i = 0; i < 3; ++i) {
        route({100, 100}, {0, 200, 0, 200});
        clock_->advance(61.0);
    }
    EXPECT_EQ(lines_with("nothing in sight").size(), 2u) << "at 0 s and 122 s of 0, 61, 122";
}

TEST_F(HomingTest, WhenNoCandidateCanBePlacedTheNextSourceAnswers) {
    ground(80, 120);
    config::set("spawn_centre_homing", std::string("true"));
    struct Case {
        const char* name;
        TilePos cur;
    };
    for (const Case& c : {Case{"walled middle and ring", {50, 50}}, Case{"the character on the walled middle", {100, 100}}}) {
        nav::walls().clear();
        wall_square(100, 100, 10);
        nav::note_proven_walkable(c.cur.x, c.cur.y);
        console_.clear();
        clock_->advance(200.0);
        const Tiles got = route(c.cur, {0, 200, 0, 200});
        EXPECT_TRUE(lines_with("nothing in sight").empty()) << c.name;
        EXPECT_FALSE(lines_with("discovery circuit").empty()) << c.name << ": the zone circuit came next";
        EXPECT_FALSE(got.empty()) << c.name;
    }
}

// ---- The spawn clock behind the hook ---------------------------------------------------------------

TEST_F(RelocateTest, TheSpawnClockAnswersTheDuePointsOnceItsHooksAreInstalled) {
    respawn::detail::reset_for_tests();
    respawn::install_hooks();  // over the fixture's due points, until its seams are restored
    respawn::SpawnSlot s;
    s.name = "wolf";
    s.tile_x = 140.4;
    s.tile_y = 60.6;
    s.samples = {60.0, 60.0, 60.0};
    s.died_at = clock::monotonic() - 30.0;  // due in 30 s
    respawn::detail::set_slots(respawn::detail::canon_region(kMap), {{-9, s}});
    config::set("respawn_prediction", std::string("1"));

    const Tiles got = route({100, 100}, {0, 200, 0, 200});
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (TilePos{130, 71})) << "the first hop toward (140, 61)";
    EXPECT_EQ(got[1], (TilePos{140, 61}));
    EXPECT_EQ(respawn::detail::telemetry().due_routes, 1);
    EXPECT_EQ(lines_with("DUE"),
              (std::vector<std::string>{"[patrol]  drought \u2014 1 spawn point(s) DUE to respawn (soonest 30s); routing there first"}));
    respawn::detail::reset_for_tests();
}

}  // namespace
}  // namespace corvel::testing
