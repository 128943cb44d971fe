// The portal graph as travel reads it: routes with the fewest crossings and their tie rules,
// reachability, the answers about one gate, the current map id and a graph that cannot be loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "route_fixture.h"

namespace corvel::testing {
namespace {

using travel::PortalRecord;

// A gate record of portals.json: {"to": to, a 2x2 rectangle at (x, y)}.
std::string graph_gate(long long to, int x = 10, int y = 10) {
    return fmt::format(R"({{"to": {}, "x1": {}, "y1": {}, "x2": {}, "y2": {}}})", to, x, y, x + 1, y + 1);
}

// The maps a route enters, in order, and the x of each gate crossed.
std::vector<std::pair<long long, int>> entered(const std::optional<std::vector<travel::TravelHop>>& hops) {
    std::vector<std::pair<long long, int>> out;
    for (const auto& h : hops.value_or(std::vector<travel::TravelHop>{})) out.emplace_back(h.portal.destination(), h.portal.x1);
    return out;
}

class TravelGraphTest : public RouteTest {};

struct RouteCase {
    const char* what;
    std::string portals;
    long long src, dst;
    std::optional<std::vector<std::pair<long long, int>>> expected;  // (map entered, gate x) per hop
};

TEST_F(TravelGraphTest, RoutesTakeTheFewestCrossingsAndSettleTiesByDiscovery) {
    const std::vector<RouteCase> cases = {
        {"a map to itself, even absent from the graph", R"({"1": [)" + graph_gate(2) + "]}", 5, 5,
         std::vector<std::pair<long long, int>>{}},
        {"a start map without an entry", R"({"2": [)" + graph_gate(3) + "]}", 1, 3, std::nullopt},
        {"the shorter of two roads", R"({"1": [)" + graph_gate(2) + "," + graph_gate(4, 40) + R"(], "2": [)" + graph_gate(3) +
                                         R"(], "3": [)" + graph_gate(4) + "]}",
         1, 4, std::vector<std::pair<long long, int>>{{4, 40}}},
        {"two gates to one neighbour: the first listed", R"({"1": [)" + graph_gate(2, 10) + "," + graph_gate(2, 20) + "]}", 1, 2,
         std::vector<std::pair<long long, int>>{{2, 10}}},
        {"equal roads: through the map reached first", R"({"1": [)" + graph_gate(2) + "," + graph_gate(3) + R"(], "3": [)" +
                                                           graph_gate(4, 30) + R"(], "2": [)" + graph_gate(4, 20) + "]}",
         1, 4, std::vector<std::pair<long long, int>>{{2, 10}, {4, 20}}},
        {"gates back to the start are ignored", R"({"1": [)" + graph_gate(2) + R"(], "2": [)" + graph_gate(1, 50) + "," +
                                                    graph_gate(3, 60) + "]}",
         1, 3, std::vector<std::pair<long long, int>>{{2, 10}, {3, 60}}},
        {"a key written with leading zeros", R"({"0042": [)" + graph_gate(7) + "]}", 42, 7,
         std::vector<std::pair<long long, int>>{{7, 10}}},
        {"an older record naming its map \"dest\"", R"({"1": [{"dest": 2, "x1": 5, "y1": 5, "x2": 6, "y2": 6}]})", 1,
         2, std::vector<std::pair<long long, int>>{{2, 5}}},
        {"an unreachable map", R"({"1": [)" + graph_gate(2) + R"(], "2": [)" + graph_gate(1) + "]}", 1, 9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        travel::detail::reset_for_tests();
        nav::detail::reset_map_tables_for_tests();
        write("portals.json", c.portals);
        const auto hops = travel::route(c.src, c.dst);
        ASSERT_EQ(hops.has_value(), c.expected.has_value());
        if (hops) {
            EXPECT_EQ(entered(hops), *c.expected);
            long long from = c.src;
            for (const auto& h : *hops) {
                EXPECT_EQ(h.from, from);
                from = h.portal.destination();
            }
        }
    }
}

TEST_F(TravelGraphTest, ReachableFromHoldsTheStartAndEveryMapBehindIt) {
    write("portals.json", R"({"1": [)" + graph_gate(2) + "," + graph_gate(3) + R"(], "2": [)" + graph_gate(4) + "," + graph_gate(1) +
                              R"(], "5": [)" + graph_gate(1) + "]}");
    EXPECT_EQ(travel::reachable_from(1), (std::set<long long>{1, 2, 3, 4}));
    EXPECT_EQ(travel::reachable_from(4), (std::set<long long>{4}));   // no entry of its own
    EXPECT_EQ(travel::reachable_from(77), (std::set<long long>{77})); // unknown to the graph
}

TEST_F(TravelGraphTest, CanWalkToLooksUpTheDestinationButNeverTheSource) {
    write("index.json", R"({"by_name": {"old quarry": 2}, "by_id": {"2": "2 Old Quarry.wall"}})");
    write("portals.json", R"({"1": [)" + graph_gate(2) + "]}");
    game_reports(1);
    EXPECT_TRUE(travel::can_walk_to(travel::MapRef{"Old Quarry"}));
    // A word of the name, as farm_patrol and auto_restock take a map.
    EXPECT_TRUE(travel::can_walk_to(travel::MapRef{"Quarry"}));
    EXPECT_TRUE(travel::can_walk_to(travel::MapRef{" old QUARRY "}));
    EXPECT_EQ(travel::map_id_by_words("quarry"), 2);
    EXPECT_EQ(travel::map_id_by_words("marsh"), std::nullopt);
    EXPECT_TRUE(travel::can_walk_to(travel::MapRef{2}, travel::MapRef{1}));
    EXPECT_TRUE(travel::can_walk_to(travel::MapRef{5}, travel::MapRef{5}));  // the same map needs no graph
    EXPECT_FALSE(travel::can_walk_to(travel::MapRef{"Nowhere"}));
    const auto logged = lines("travel");
    EXPECT_NE(std::find(logged.begin(), logged.end(), "can_walk_to: no map called 'Nowhere' in the map data"),
              logged.end())
        << "a name that matches nothing is said, not only answered False";
    EXPECT_FALSE(travel::can_walk_to(travel::MapRef{2}, travel::MapRef{"1"}));  // a name is no map id
    EXPECT_FALSE(travel::can_walk_to(travel::MapRef{1}, travel::MapRef{2}));
    game_reports(std::nullopt);
    EXPECT_FALSE(travel::can_walk_to(travel::MapRef{2}));  // no current map
}

TEST_F(TravelGraphTest, AMissingGraphIsLoggedOnceAndStaysEmptyForTheProcess) {
    EXPECT_EQ(travel::route(5, 5), std::vector<travel::TravelHop>{});  // needs no graph
    EXPECT_EQ(travel::route(1, 2), std::nullopt);
    write("portals.json", R"({"1": [)" + graph_gate(2) + "]}");  // too late: never read again
    EXPECT_EQ(travel::route(1, 2), std::nullopt);
    EXPECT_EQ(travel::reachable_from(1), (std::set<long long>{1}));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{
                                   "no portal graph (FileNotFoundError(2, 'No such file or directory')) \u2014 "
                                   "travel_to cannot plan"}));
}

TEST_F(TravelGraphTest, BrokenGraphsAreLoggedWithTheirErrorAndLeaveNoRoute) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"abc": []})", "ValueError(\"invalid literal for int() with base 10: 'abc'\")"},
        {R"([1, 2])", "TypeError('portals.json: the top level is not an object')"},
        {R"({"1": [)", "ValueError(\"portals.json: it is not valid JSON ("},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        travel::detail::reset_for_tests();
        nav::detail::reset_map_tables_for_tests();
        logger::reset();
        fs::remove(log_path());
        write("portals.json", text);
        EXPECT_EQ(travel::route(1, 2), std::nullopt);
        const auto logged = lines("travel");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].starts_with("no portal graph (" + error)) << logged[0];
        EXPECT_TRUE(logged[0].ends_with(") \u2014 travel_to cannot plan")) << logged[0];
    }
}

TEST_F(TravelGraphTest, ARecordWithoutADestinationFailsTheSearchThatMeetsIt) {
    write("portals.json", R"({"1": [{"x1": 1, "y1": 1, "x2": 2, "y2": 2}]})");
    EXPECT_THROW(travel::route(1, 2), KeyError);
}

TEST_F(TravelGraphTest, EdgeDirectionsFollowTheFixedOrderAfterLoadingTheWalls) {
    struct Case {
        int x1, y1, x2, y2;
        std::optional<std::string> direction;
    };
    const std::vector<Case> cases = {
        {2, 40, 3, 45, "west"},     {4, 3, 8, 3, "north"},   {2, 2, 3, 3, "west"},  // a corner is west
        {396, 40, 397, 45, "east"}, {50, 399, 55, 400, "south"}, {10, 10, 12, 12, std::nullopt},
        {4, 4, 396, 396, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("x {}-{} y {}-{}", c.x1, c.x2, c.y1, c.y2));
        calls_.clear();
        PortalRecord p;
        p.to = 2;
        p.x1 = c.x1, p.y1 = c.y1, p.x2 = c.x2, p.y2 = c.y2;
        EXPECT_EQ(travel::edge_direction(p, 12), c.direction);
        EXPECT_EQ(calls(), (std::vector<std::string>{"walls 12"}));
    }
}

TEST_F(TravelGraphTest, TheFarEdgesLieByTheMapsOwnSize) {
    // The example's city (120 x 90), a marsh (160 x 120) and a map without a size (the 400 layout).
    write("map_sizes.json", R"({"12": [120, 90], "101": [160, 120]})");
    struct Case {
        long long map;
        int x1, y1, x2, y2;
        std::optional<std::string> direction;
    };
    const std::vector<Case> cases = {
        {12, 55, 88, 60, 89, "south"},  {12, 118, 40, 119, 44, "east"},  {12, 60, 0, 65, 1, "north"},
        {12, 0, 55, 1, 59, "west"},     {12, 50, 80, 55, 85, std::nullopt},  // 4 tiles short of the south edge
        {101, 158, 10, 159, 14, "east"}, {101, 60, 118, 64, 119, "south"}, {101, 118, 40, 119, 44, std::nullopt},
        {106, 399, 28, 400, 32, "east"}, {106, 50, 397, 55, 398, "south"}, {106, 118, 40, 119, 44, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("map {} x {}-{} y {}-{}", c.map, c.x1, c.x2, c.y1, c.y2));
        PortalRecord p;
        p.to = 2;
        p.x1 = c.x1, p.y1 = c.y1, p.x2 = c.x2, p.y2 = c.y2;
        EXPECT_EQ(travel::edge_direction(p, c.map), c.direction);
    }
}

TEST_F(TravelGraphTest, APortalTileIsTheCentreRoundedDown) {
    const std::vector<std::tuple<int, int, int, int, TilePos>> cases = {
        {10, 20, 13, 20, {11, 20}}, {399, 46, 400, 51, {399, 48}}, {5, 5, 5, 5, {5, 5}}};
    for (const auto& [x1, y1, x2, y2, tile] : cases) {
        PortalRecord p;
        p.x1 = x1, p.y1 = y1, p.x2 = x2, p.y2 = y2;
        EXPECT_EQ(travel::portal_tile(p), tile);
    }
}

TEST_F(TravelGraphTest, TheCurrentMapIdFallsBackOnTheSpokenNameAndNeverRaises) {
    write("index.json", R"({"by_name": {"reed marsh": 101}, "by_id": {"101": "101 Reed Marsh.wall"}})");
    game_reports(42);
    EXPECT_EQ(travel::current_map_id(), 42);
    game_reports(0);
    shared_state::set_current_map("Reed Marsh");
    EXPECT_EQ(travel::current_map_id(), 101);
    shared_state::set_current_map("Somewhere Else");
    EXPECT_EQ(travel::current_map_id(), std::nullopt);
    seams_.install(agentlink::rpc_mapid_hook(), [](double) -> std::optional<long long> { throw OSError("gone"); });
    shared_state::set_current_map("Reed Marsh");
    EXPECT_EQ(travel::current_map_id(), 101);
    EXPECT_TRUE(lines("travel").empty());
}

}  // namespace
}  // namespace corvel::testing
