// The hot-bucket circuit, the discovery circuit over the declared zones and the serpentine sweep.
#include <algorithm>
#include <unordered_set>

#include "relocate_fixture.h"

namespace corvel::testing {
namespace {

class CircuitTest : public RelocateTest {
protected:
    static constexpr TileRect kBox{0, 199, 0, 199};

    void SetUp() override {
        RelocateTest::SetUp();
        config::set("spawn_centre_homing", std::string("off"));  // zones would otherwise home first
    }

    // One route with a clean console, a second after the last one (the logger drops quick repeats).
    Tiles fresh_route(TilePos cur, TileRect box = kBox, const pt::ExitsSource& wr = {}) {
        console_.clear();
        clock_->advance(1.0);
        return route(cur, box, 45, wr);
    }
    bool circled() { return !lines_with("circling").empty(); }
    bool discovered() { return !lines_with("discovery circuit").empty(); }

    // The route's points that are among `wanted`, in walking order.
    static Tiles among(const Tiles& route, const Tiles& wanted) {
        Tiles out;
        for (const auto& p : route) {
            if (std::find(wanted.begin(), wanted.end(), p) != wanted.end()) out.push_back(p);
        }
        return out;
    }
    static bool holds(const Tiles& route, TilePos p) { return std::find(route.begin(), route.end(), p) != route.end(); }

    const pt::HotspotMap kWorked = heat_of({{{5, 5}, 20}, {{6, 5}, 15}, {{1, 1}, 3}});
};

// ---- Hot-bucket circuit ------------------------------------------------------------------------------

TEST_F(CircuitTest, WorkedExampleAndItsSecondRequestOnAnyMap) {
    for (const char* second_map : {kMap, "old quarry"}) {
        rl::detail::reset_relocate_for_tests();
        heat = kWorked;
        EXPECT_EQ(fresh_route({30, 30}), (Tiles{{60, 60}, {90, 90}, {110, 110}, {130, 110}}));
        EXPECT_EQ(lines_with("circling"), (std::vector<std::string>{"[patrol]  mob drought \u2014 circling 2 hot kill-areas from (30,30)"}));
        const double first = clock::monotonic();
        EXPECT_EQ(rl::hot_stamp({5, 5}), first);
        EXPECT_EQ(rl::hot_stamp({6, 5}), first);
        EXPECT_EQ(rl::hot_stamp({1, 1}), std::nullopt) << "(30, 30) was too near to be an anchor";

        console_.clear();
        clock_->advance(30.0);
        EXPECT_EQ(pt::relocate_route(second_map, {60, 60}, 0, 199, 0, 199, 45), (Tiles{{30, 30}})) << second_map;
        EXPECT_EQ(lines_with("circling"), (std::vector<std::string>{"[patrol]  mob drought \u2014 circling 1 hot kill-areas from (60,60)"}));
        EXPECT_EQ(rl::hot_stamp({1, 1}), clock::monotonic());
        EXPECT_EQ(rl::hot_stamp({5, 5}), first) << "a bucket left out is not stamped again";
    }
}

TEST_F(CircuitTest, ThirtyKillsOverTheWholeMapAreTheLeastThatCircle) {
    for (auto [kills, circles] : {std::pair{29LL, false}, std::pair{30LL, true}}) {
        heat = heat_of({{{5, 5}, kills - 1}, {{40, 40}, 1}});  // the far bucket's kill counts toward the total
        const Tiles got = fresh_route({30, 30});
        EXPECT_EQ(circled(), circles) << kills;
        EXPECT_EQ(holds(got, {110, 110}), circles) << kills;
    }
}

TEST_F(CircuitTest, EveryFourthRequestSweepsInsteadOfCirclingHeat) {
    for (bool with_zones : {true, false}) {
        rl::detail::reset_relocate_for_tests();
        if (with_zones) zones({{"normal", 150, 190, 150, 190}});
        else zones({});
        heat = heat_of({{{5, 5}, 40}});
        for (int request = 1; request <= 12; ++request) {
            fresh_route({30, 30});
            const bool fourth = request % 4 == 0;
            EXPECT_EQ(circled(), !fourth) << "request " << request;
            EXPECT_EQ(discovered(), fourth && with_zones) << "request " << request;
        }
    }
}

TEST_F(CircuitTest, AtLeastTheTwoHottestBucketsAreVisited) {
    heat = heat_of({{{5, 5}, 20}, {{8, 5}, 15}, {{1, 8}, 10}});  // (110, 110), (170, 110), (30, 170)
    struct Case {
        const char* k;  // nullptr: the default 4
        std::size_t visited;
    };
    for (const Case& c : {Case{"0", 2}, Case{"1", 2}, Case{"-3", 2}, Case{"2", 2}, Case{"3", 3}, Case{nullptr, 3}}) {
        rl::detail::reset_relocate_for_tests();
        if (c.k) config::set("hot_circuit_k", std::string(c.k));
        else config::set("hot_circuit_k", std::string(""));  // not a number: the default
        const Tiles got = fresh_route({30, 30});
        EXPECT_EQ(lines_with("circling"), (std::vector<std::string>{"[patrol]  mob drought \u2014 circling " +
                                                                    std::to_string(c.visited) + " hot kill-areas from (30,30)"}))
            << (c.k ? c.k : "default");
        EXPECT_EQ(holds(got, {30, 170}), c.visited == 3) << (c.k ? c.k : "default");
    }
}

TEST_F(CircuitTest, BucketsCountInTheBoxWithTwoTilesOfSlack) {
    heat = heat_of({{{5, 5}, 20}, {{1, 5}, 20}});  // centres (110, 110) and (30, 110)
    for (auto [x1, visited] : {std::pair{108, 2}, std::pair{107, 1}}) {
        rl::detail::reset_relocate_for_tests();
        fresh_route({30, 30}, {0, x1, 0, 199});
        EXPECT_EQ(lines_with("circling"), (std::vector<std::string>{"[patrol]  mob drought \u2014 circling " +
                                                                    std::to_string(visited) + " hot kill-areas from (30,30)"}))
            << "box to x " << x1;
    }
}

TEST_F(CircuitTest, WithNoBucketInTheBoxTheWholeMapLeadsAndPointsOutsideAreDropped) {
    heat = heat_of({{{5, 5}, 20}, {{9, 9}, 20}});  // (110, 110) and (190, 190), both beyond a box to 106
    wall_square(110, 110, 1);                       // (110, 110) nudges to (108, 108), just inside the slack
    EXPECT_EQ(fresh_route({30, 30}, {0, 106, 0, 106}), (Tiles{{60, 60}, {90, 90}, {108, 108}}));
    EXPECT_TRUE(circled());
}

TEST_F(CircuitTest, AHotAnchorMustLieFartherThan25Tiles) {
    heat = heat_of({{{5, 5}, 30}});
    for (auto [cur, circles] : {std::pair{TilePos{85, 110}, false}, std::pair{TilePos{84, 110}, true}}) {
        rl::detail::reset_relocate_for_tests();
        const Tiles got = fresh_route(cur);
        EXPECT_EQ(circled(), circles) << cur.x;
        if (circles) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), (TilePos{110, 110}));
        }
    }
}

TEST_F(CircuitTest, CoolingBucketsAreSkippedUnlessAllAreCooling) {
    struct Case {
        const char* name;
        const char* cooldown;  // nullptr: the default 75 s
        double later;
        std::size_t anchors;
    };
    const std::vector<Case> cases = {
        {"at exactly the cooldown only the unstamped bucket is fresh", nullptr, 75.0, 1},
        {"just past it every bucket is fresh again", nullptr, 75.5, 3},
        {"a shorter cooldown", "10", 11.0, 3},
    };
    for (const auto& c : cases) {
        rl::detail::reset_relocate_for_tests();
        if (c.cooldown) config::set("hot_bucket_cooldown", std::string(c.cooldown));
        else config::set("hot_bucket_cooldown", std::string(""));
        heat = kWorked;
        fresh_route({30, 30});
        clock_->advance(c.later - 1.0);
        fresh_route({60, 60});
        EXPECT_EQ(lines_with("circling"), (std::vector<std::string>{"[patrol]  mob drought \u2014 circling " +
                                                                    std::to_string(c.anchors) + " hot kill-areas from (60,60)"}))
            << c.name;
    }

    rl::detail::reset_relocate_for_tests();
    config::set("hot_bucket_cooldown", std::string(""));
    heat = heat_of({{{5, 5}, 20}, {{6, 5}, 15}});
    fresh_route({30, 30});
    const Tiles again = fresh_route({30, 30});
    EXPECT_EQ(again, (Tiles{{60, 60}, {90, 90}, {110, 110}, {130, 110}})) << "all cooling: all of them anyway";
    EXPECT_EQ(rl::hot_stamp({5, 5}), clock::monotonic()) << "and the first two are stamped again";
    EXPECT_EQ(rl::hot_stamp({6, 5}), clock::monotonic());
}

TEST_F(CircuitTest, ThePrefixAloneMakesAHotRouteWhenEveryHotAnchorIsDropped) {
    heat = heat_of({{{5, 5}, 30}});
    elite = {{150, 150}};
    EXPECT_EQ(fresh_route({110, 110}), (Tiles{{140, 140}, {150, 150}}));
    EXPECT_EQ(lines_with("circling"), (std::vector<std::string>{"[patrol]  mob drought \u2014 circling 1 hot kill-areas from (110,110)"}));
}

TEST_F(CircuitTest, AnEmptyHotRouteHandsOverToDiscoveryInTheSameCallAndKeepsItsStamps) {
    zones({{"normal", 150, 190, 150, 190}});
    heat = heat_of({{{5, 5}, 30}});
    fresh_route({84, 110}, kBox, exits({{110, 110}}));
    EXPECT_FALSE(circled());
    EXPECT_TRUE(discovered());
    EXPECT_EQ(rl::hot_stamp({5, 5}), clock::monotonic());
    EXPECT_EQ(rl::drought_count(), 1);
}

// ---- Discovery circuit -------------------------------------------------------------------------------

TEST_F(CircuitTest, DiscoveryWorkedExample) {
    zones({{"normal", 50, 150, 50, 150}, {"elite", 160, 180, 10, 30}, {"boss", 0, 20, 0, 20}});
    const Tiles anchors = {{125, 125}, {170, 20}, {75, 75}, {75, 125}, {125, 75}};
    const Tiles got = fresh_route({130, 120}, {0, 200, 0, 200});
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (TilePos{125, 125}));
    EXPECT_EQ(among(got, anchors), anchors);
    EXPECT_EQ(lines_with("discovery"),
              (std::vector<std::string>{"[patrol]  no usable heat yet \u2014 discovery circuit from 2 declared spawn zone(s), 5 "
                                        "points, elite ground first"}));
}

TEST_F(CircuitTest, ZonesGiveTheirMiddleOrFourPointsAndFewPointsBringInTheBoxQuarters) {
    struct Case {
        const char* name;
        std::vector<Zone> zones;
        const char* line_tail;
        TilePos point;  // a tile the route must visit
    };
    const std::vector<Case> cases = {
        {"61 by 61 tiles: its middle, then the box quarters", {{"normal", 0, 60, 0, 60}},
         "over the whole box from 1 declared spawn zone(s), 5 points, elite ground first", {30, 30}},
        {"61 by 62 tiles: four points", {{"normal", 0, 60, 0, 61}}, "from 1 declared spawn zone(s), 4 points, elite ground first",
         {15, 45}},
        {"a zone touching the box in one row; one wholly outside", {{"small", 50, 60, 200, 250}, {"normal", 300, 400, 0, 10}},
         "over the whole box from 2 declared spawn zone(s), 5 points, elite ground first", {55, 200}},
        {"a zone clipped to one column", {{"normal", 200, 260, 40, 80}},
         "over the whole box from 1 declared spawn zone(s), 5 points, elite ground first", {200, 60}},
        {"the same tile from two zones stays twice", {{"normal", 10, 20, 10, 20}, {"small", 14, 16, 14, 16}},
         "from 2 declared spawn zone(s), 2 points, elite ground first", {15, 15}},
    };
    for (const auto& c : cases) {
        rl::detail::reset_relocate_for_tests();
        zones(c.zones);
        const Tiles got = fresh_route({100, 100}, {0, 200, 0, 200});
        EXPECT_EQ(lines_with("discovery"),
                  (std::vector<std::string>{std::string("[patrol]  no usable heat yet \u2014 discovery circuit ") + c.line_tail}))
            << c.name;
        EXPECT_TRUE(holds(got, c.point)) << c.name;
    }
}

TEST_F(CircuitTest, OnlyBossZonesMeanNoDiscoveryAndAnUnnarrowedSweep) {
    zones({{"boss", -5, 105, -5, 55}});  // would cover four of the sweep's six waypoints
    const Tiles got = fresh_route({0, 0}, {0, 100, 0, 100});
    EXPECT_FALSE(discovered());
    EXPECT_EQ(got, (Tiles{{30, 0},   {60, 0},   {90, 0},   {100, 0},  {100, 30}, {100, 45},  {70, 45},
                          {40, 45},  {10, 45},  {0, 45},   {0, 75},   {0, 90},   {30, 90},   {60, 90},
                          {90, 90},  {100, 90}, {100, 100}, {70, 100}, {40, 100}, {10, 100}, {0, 100}}));
}

TEST_F(CircuitTest, ADegenerateCircuitIsReportedAtMostEveryMinuteAndTheSweepRuns) {
    zones({{"normal", 98, 102, 98, 102}});
    const TileRect box{98, 102, 98, 102};
    const std::vector<std::string> both = {
        "[patrol]  no usable heat yet \u2014 discovery circuit over the whole box from 1 declared spawn zone(s), 5 points, elite "
        "ground first",
        "[patrol]  the discovery circuit only found ground we are already standing on (4 point(s) within 3 tiles) \u2014 "
        "sweeping instead of spinning here"};
    struct Step {
        double wait;
        bool degenerate_line;
    };
    for (const Step& s : {Step{0.0, true}, Step{30.0, false}, Step{30.0, true}}) {
        clock_->advance(s.wait);
        const Tiles got = fresh_route({100, 100}, box);
        EXPECT_EQ(got, (Tiles{{98, 98}, {102, 98}, {102, 102}, {98, 102}})) << "the sweep, from its first corner";
        const auto lines = lines_with("discovery circuit");
        ASSERT_EQ(lines.size(), s.degenerate_line ? 2u : 1u) << s.wait;
        EXPECT_EQ(lines[0], both[0]);
        // A line after held-back ones carries their count at its end.
        if (s.degenerate_line) {
            EXPECT_TRUE(lines[1].starts_with(both[1])) << lines[1];
        }
    }
}

// ---- Serpentine fallback -----------------------------------------------------------------------------

class SerpentineTest : public CircuitTest {
protected:
    Tiles sweep(TilePos cur, TileRect box, int step, const Tiles& prefix = {}) {
        const rl::Frame f(cur, {});
        return rl::serpentine_route(f, kMap, {box.x0, box.x1, box.y0, box.y1}, step, prefix);
    }
};

TEST_F(SerpentineTest, ThreeWaypointsNearSpawnGroundNarrowTheSweepToThem) {
    // Rows at 0, 100 and 200; the right ends lie at x 200, 3 tiles from a zone that starts at 203.
    struct Case {
        const char* name;
        Zone zone;
        bool narrowed;
    };
    const std::vector<Case> cases = {
        {"three waypoints near the zone", {"normal", 203, 210, -10, 210}, true},
        {"two waypoints near the zone", {"normal", 203, 210, -10, 150}, false},
        {"one tile farther off", {"normal", 204, 210, -10, 210}, false},
        {"a boss zone never narrows", {"boss", 203, 210, -10, 210}, false},
    };
    for (const auto& c : cases) {
        zones({c.zone});
        const Tiles got = sweep({190, 90}, {0, 200, 0, 200}, 100);
        const bool all_right = std::all_of(got.begin(), got.end(), [](const TilePos& p) { return p.x == 200; });
        EXPECT_EQ(all_right, c.narrowed) << c.name;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), (TilePos{200, 100})) << c.name << ": from the waypoint nearest the character";
    }
}

TEST_F(SerpentineTest, ThePrefixLeadsAndAWalledBoxGivesItsMiddleUnmoved) {
    EXPECT_EQ(sweep({0, 0}, {0, 20, 0, 0}, 45, {{10, 10}}), (Tiles{{10, 10}, {0, 0}, {20, 0}}));
    wall(-10, 110, -10, 110);
    EXPECT_EQ(sweep({0, 0}, {0, 100, 0, 100}, 45, {{10, 10}}), (Tiles{{50, 50}}));
}

}  // namespace
}  // namespace corvel::testing
