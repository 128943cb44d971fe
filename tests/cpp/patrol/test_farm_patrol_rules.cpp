// The farm patrol's arithmetic: the seeded box and the farm bounds, the route rectangle, the loop
// floor, the farm-map test, the progress anchor, the watchdog time in the stop texts, the sweep leg
// time-outs, the hunt booking and the drought skip.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "patrol/farm_patrol_rules.h"
#include "patrol/patrol_legs_rules.h"
#include "patrol_print.h"

namespace corvel::patrol {
namespace {

TEST(FarmPatrolRules, SeedBoxAndBounds) {
    struct Case {
        const char* name;
        std::optional<TileRect> seed;
        TilePos here;
        std::optional<TileRect> bounds;
        TileRect box;
        std::optional<TileRect> huntbox;
    };
    const std::vector<Case> cases = {
        {"nothing learned: the character's tile", std::nullopt, {30, 40}, std::nullopt, {30, 30, 40, 40}, std::nullopt},
        {"the learned extent", TileRect{10, 90, 20, 80}, {30, 40}, std::nullopt, {10, 90, 20, 80}, std::nullopt},
        {"bounds cut the extent; the hunt box holds both", TileRect{10, 90, 20, 80}, {0, 0}, TileRect{50, 120, 0, 60},
         {50, 90, 20, 60}, TileRect{10, 120, 0, 80}},
        {"an overlap two tiles wide stays", TileRect{10, 51, 20, 80}, {0, 0}, TileRect{50, 100, 20, 80},
         {50, 51, 20, 80}, TileRect{10, 100, 20, 80}},
        {"touching along a line gives the bounds", TileRect{10, 50, 20, 80}, {0, 0}, TileRect{50, 100, 20, 80},
         {50, 100, 20, 80}, TileRect{10, 100, 20, 80}},
        {"a one-row overlap gives the bounds", TileRect{10, 90, 20, 50}, {0, 0}, TileRect{0, 100, 50, 90},
         {0, 100, 50, 90}, TileRect{0, 100, 20, 90}},
        {"no overlap gives the bounds", TileRect{10, 20, 10, 20}, {0, 0}, TileRect{100, 200, 100, 200},
         {100, 200, 100, 200}, TileRect{10, 200, 10, 200}},
        {"a lone tile inside the bounds gives the bounds", std::nullopt, {60, 70}, TileRect{50, 100, 50, 100},
         {50, 100, 50, 100}, TileRect{50, 100, 50, 100}},
    };
    for (const auto& c : cases) {
        const SeededBox s = seed_patrol_box(c.seed, c.here, c.bounds);
        EXPECT_EQ(s.box, c.box) << c.name;
        EXPECT_EQ(s.huntbox, c.huntbox) << c.name;
    }
}

TEST(FarmPatrolRules, ANarrowBoxIsWidenedToASweepStepWithinTheMap) {
    struct Case {
        const char* name;
        TileRect box;
        TilePos here;
        long long step;
        std::optional<TileRect> limit;
        TileRect widened;
    };
    const TileRect map{0, 199, 0, 69};
    const std::vector<Case> cases = {
        {"one tile: a step around the character", {50, 50, 60, 60}, {50, 60}, 20, std::nullopt, {40, 60, 50, 70}},
        {"cut to the map's extent", {50, 50, 60, 60}, {50, 60}, 20, map, {40, 60, 50, 69}},
        {"a line: only the narrow axis widens", {10, 90, 30, 30}, {40, 30}, 20, map, {10, 90, 20, 40}},
        {"a box a step wide already stays", {10, 30, 30, 50}, {20, 40}, 20, map, {10, 30, 30, 50}},
        {"the box's own extent is kept", {45, 58, 60, 60}, {46, 60}, 20, std::nullopt, {36, 58, 50, 70}},
        {"no step: nothing widens", {50, 50, 60, 60}, {50, 60}, 0, map, {50, 50, 60, 60}},
        {"off the known extent: left alone", {250, 250, 60, 60}, {250, 60}, 20, map, {250, 250, 50, 69}},
    };
    for (const auto& c : cases) EXPECT_EQ(widen_narrow_box(c.box, c.here, c.step, c.limit), c.widened) << c.name;
}

TEST(FarmPatrolRules, RouteRectangleKeepsInsideTheEdgesAndCollapsesNarrowSides) {
    struct Case {
        const char* name;
        TileRect box;
        long long inset;
        TileRect route;
    };
    const std::vector<Case> cases = {
        {"a wide box", {0, 100, 0, 100}, 6, {6, 94, 6, 94}},
        {"exactly twice the inset keeps one line", {10, 22, 0, 100}, 6, {16, 16, 6, 94}},
        {"narrower collapses to the middle, rounded down", {10, 21, 0, 100}, 6, {15, 15, 6, 94}},
        {"below zero the middle rounds down too", {-5, 0, 0, 100}, 6, {-3, -3, 6, 94}},
        {"a lone tile stays that tile", {30, 30, 40, 40}, 6, {30, 30, 40, 40}},
        {"no inset", {3, 9, 4, 8}, 0, {3, 9, 4, 8}},
    };
    for (const auto& c : cases) EXPECT_EQ(route_rect(c.box, c.inset), c.route) << c.name;
}

TEST(FarmPatrolRules, LoopFloorSleepsOnlyWhatTheTurnHasNotSpent) {
    struct Case {
        const char* name;
        double since_last;  // seconds since the previous turn passed the floor
        double last;        // 0: no previous turn
        double wait;
    };
    const double now = 1'000'100.0;
    const std::vector<Case> cases = {
        {"the first turn never sleeps", 0, 0.0, 0.0},
        {"0.01 s after the last turn", 0.01, now - 0.01, 0.04},
        {"at once after the last turn", 0, now, 0.05},
        {"exactly the floor", 0.05, now - 0.05, 0.0},
        {"a long turn", 2.0, now - 2.0, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(loop_floor_wait(now, c.last), c.wait, 1e-9) << c.name;
}

// A farm_map word that matches no map is said at the start, not heard of as "off the map" later.
TEST(FarmPatrolRules, AFarmMapWordMatchingNoKnownMapIsSaidAtOnce) {
    const std::vector<std::string> maps = {"Old Quarry", "Reed Marsh"};
    EXPECT_EQ(corvel::patrol::farm_map_matches_nothing("Quary", maps),
              std::optional<std::string>("The farm map Quary matches no map I know. Check the farm_map setting; the "
                                         "patrol walks anyway."));
    EXPECT_EQ(corvel::patrol::farm_map_matches_nothing("quarry", maps), std::nullopt);
    EXPECT_EQ(corvel::patrol::farm_map_matches_nothing(" Marsh ", maps), std::nullopt);
    EXPECT_EQ(corvel::patrol::farm_map_matches_nothing("Quary", {}), std::nullopt) << "no map known to judge by";
}

TEST(FarmPatrolRules, FarmMapIsACaseBlindSubstring) {
    struct Case {
        const char* region;
        const char* map;
        bool on;
    };
    const std::vector<Case> cases = {
        {"Reed Marsh", "Reed Marsh", true},
        {"REED marsh", "Upper reed MARSH 2", true},
        {"Reed Marsh", "Reed", false},
        {"Reed Marsh", "", false},  // no map name heard yet counts as off the map
        {"Reed Marsh", "Brightwater", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(on_farm_map_named(text::lower(c.region), c.map), c.on) << c.region << " on " << c.map;
}

TEST(FarmPatrolRules, ProgressAnchorMovesOnlyOnAMoveOverTheMinimum) {
    struct Step {
        const char* name;
        double kill;
        TilePos pos;
        bool progress;
    };
    const double k1 = 1'000'050.0;
    const std::vector<Step> steps = {
        {"the first reading only sets the anchor", 0.0, {10, 10}, false},
        {"exactly the minimum is no move", 0.0, {15, 10}, false},
        {"one more is a move", 0.0, {16, 10}, true},
        {"drift from the new anchor", 0.0, {18, 13}, false},
        {"drift adds up", 0.0, {20, 15}, false},
        {"until it passes the minimum", 0.0, {20, 17}, true},
        {"shuffling on the spot never counts", 0.0, {21, 16}, false},
        {"a kill standing still", k1, {21, 16}, true},
        {"the same kill again is nothing", k1, {21, 16}, false},
        {"a move along y alone", k1, {20, 23}, true},
    };
    ProgressAnchor a;
    for (const auto& s : steps) EXPECT_EQ(progress_seen(a, s.kill, s.pos, 5), s.progress) << s.name;

    ProgressAnchor fresh;
    EXPECT_TRUE(progress_seen(fresh, k1, {1, 1}, 5)) << "a kill counts on the first reading too";
}

TEST(FarmPatrolRules, StopTextsPrintTheWatchdogTimeAsTheScriptGaveIt) {
    struct Case {
        Minutes m;
        const char* off_map;
        const char* idle;
    };
    const std::vector<Case> cases = {
        {{20, true}, "Off the map with no progress for 20 minutes -- stopping bot.",
         "No kills or movement for 20 minutes -- stopping bot."},
        {{1.5, false}, "Off the map with no progress for 1.5 minutes -- stopping bot.",
         "No kills or movement for 1.5 minutes -- stopping bot."},
        {{0.1, false}, "Off the map with no progress for 0.1 minutes -- stopping bot.",
         "No kills or movement for 0.1 minutes -- stopping bot."},
        {{20.0, false}, "Off the map with no progress for 20.0 minutes -- stopping bot.",
         "No kills or movement for 20.0 minutes -- stopping bot."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(off_map_stop_text(minutes_text(c.m)), c.off_map);
        EXPECT_EQ(idle_stop_text(minutes_text(c.m)), c.idle);
    }
}

TEST(PatrolLegRules, SweepLegTimeOutByDistance) {
    struct Case {
        long long d;
        double at_120;
        double at_30;
    };
    const std::vector<Case> cases = {
        {0, 120, 30}, {1, 20, 20}, {13, 20, 20}, {14, 21, 21}, {30, 45, 30}, {45, 67, 30}, {46, 120, 30}, {300, 120, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sweep_leg_timeout(c.d, 120), c.at_120) << c.d << " tiles";
        EXPECT_EQ(sweep_leg_timeout(c.d, 30), c.at_30) << c.d << " tiles, leg_timeout 30";
    }
    EXPECT_EQ(chebyshev({10, 10}, {13, 40}), 30);
    EXPECT_EQ(chebyshev({10, 10}, {-35, 12}), 45);
}

TEST(PatrolLegRules, HuntLegBooking) {
    struct Case {
        bool killed;
        std::optional<std::string> why;
        bool booked;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, true},
        {true, "target-gone", true},
        {true, "better-target", true},
        {false, std::nullopt, true},
        {false, "target-moved", true},
        {false, "target-gone", false},
        {false, "better-target", false},
        {false, "mob-in-vision", false},
        {false, "hazard-escape", false},
        {false, "the script's stop condition fired", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hunt_leg_booked(c.killed, c.why), c.booked) << c.killed << " " << c.why.value_or("(none)");
}

std::vector<TilePos> waypoints(int n) {
    std::vector<TilePos> w;
    for (int i = 0; i < n; ++i) w.push_back({100 + 10 * i, 200 + i});
    return w;
}

TEST(PatrolLegRules, DroughtSkip) {
    const double now = 1'000'500.0;
    const auto ten = waypoints(10), three = waypoints(3), twenty = waypoints(20);
    struct Case {
        const char* name;
        const std::vector<TilePos>* wps;
        std::size_t wp_i;
        long long drought;
        bool pinned;
        double last_kill;
        double last_jump;
        std::optional<std::size_t> to;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"ten waypoints after the second leg", &ten, 2, 50, false, now - 51, 0, 4,
         "mob drought (0 min without a kill) \u2014 jumping ahead to waypoint 5/10 (140, 204)"},
        {"three waypoints after the first leg walk the last", &three, 1, 50, false, now - 51, 0, 2,
         "mob drought (0 min without a kill) \u2014 jumping ahead to waypoint 3/3 (120, 202)"},
        {"three waypoints after the second leg skip nothing", &three, 2, 50, false, now - 51, 0, std::nullopt, ""},
        {"a quarter of twenty, whole minutes", &twenty, 1, 130, false, now - 200, 0, 6,
         "mob drought (2 min without a kill) \u2014 jumping ahead to waypoint 7/20 (160, 206)"},
        {"never past the last", &twenty, 17, 50, false, now - 51, 0, 19,
         "mob drought (0 min without a kill) \u2014 jumping ahead to waypoint 20/20 (290, 219)"},
        {"the script's circuit never skips", &ten, 2, 50, true, now - 500, 0, std::nullopt, ""},
        {"no kill yet and no skip yet", &ten, 2, 50, false, 0, 0, std::nullopt, ""},
        {"exactly the drought time is not over it", &ten, 2, 50, false, now - 50, 0, std::nullopt, ""},
        {"a second skip needs another drought after the first", &ten, 5, 50, false, now - 500, now - 10,
         std::nullopt, ""},
        {"measured from the last skip", &ten, 5, 50, false, now - 500, now - 60, 7,
         "mob drought (0 min without a kill) \u2014 jumping ahead to waypoint 8/10 (170, 207)"},
        {"drought time 0 turns it off", &ten, 2, 0, false, now - 500, 0, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto skip = drought_skip({c.wps, c.wp_i, c.drought, c.pinned, c.last_kill, c.last_jump, now});
        ASSERT_EQ(skip.has_value(), c.to.has_value()) << c.name;
        if (!skip) continue;
        EXPECT_EQ(skip->wp_i, *c.to) << c.name;
        EXPECT_EQ(skip->line, c.line) << c.name;
    }
}

}  // namespace
}  // namespace corvel::patrol
