// The atlas tables: names from the wall file names, the lookup by name, routes by levels with their
// tie rules, the current map id, and how missing and broken map data reach the caller.
#include <gtest/gtest.h>

#include "../travel/route_fixture.h"

namespace corvel::testing {
namespace {

std::string atlas_door(long long to, int x = 10) {
    return fmt::format(R"({{"to": {}, "x1": {}, "y1": 20, "x2": {}, "y2": 21}})", to, x, x + 1);
}

std::vector<std::pair<long long, int>> road_of(const std::optional<std::vector<atlas::AtlasHop>>& road) {
    std::vector<std::pair<long long, int>> out;
    for (const auto& h : road.value_or(std::vector<atlas::AtlasHop>{})) out.emplace_back(h.to, h.band.x1);
    return out;
}

class AtlasTablesTest : public RouteTest {};

TEST_F(AtlasTablesTest, NamesComeFromWallFileNamesInTheMapDataFolder) {
    write("12 Brightwater.wall", "");
    write("101 Reed  Marsh.wall", "");
    write("Nameless.wall", "");        // no number
    write("77Glued.wall", "");         // no blank between number and name
    write("88 Notes.txt", "");         // not a wall file
    write("index.json", R"({"by_name": {"elsewhere": 5}})");
    EXPECT_EQ(atlas::map_id_by_name("Brightwater"), 12);
    const auto names = atlas::names();
    std::map<long long, std::string> by_id(names.begin(), names.end());
    EXPECT_EQ(by_id, (std::map<long long, std::string>{{12, "brightwater"}, {101, "reed  marsh"}}));
}

TEST_F(AtlasTablesTest, ALookupMatchesAPartOrAWholeNameWithinTheQuery) {
    write("12 Brightwater.wall", "");
    write("105 Ashen Keep (Gang).wall", "");
    const std::vector<std::pair<std::optional<std::string>, std::optional<long long>>> cases = {
        {"  BRIGHTWATER ", 12},
        {"bright", 12},                           // part of a stored name
        {"the gates of brightwater city", 12},    // a stored name inside a longer query
        {"ashen keep (gang)", 105},
        {"reed marsh", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [query, id] : cases) {
        SCOPED_TRACE(query.value_or("<none>"));
        EXPECT_EQ(atlas::map_id_by_name(query ? std::optional<std::string_view>(*query) : std::nullopt), id);
    }
}

TEST_F(AtlasTablesTest, ALaterWallFileWithTheSameIdRenamesTheMapInItsPlace) {
    EXPECT_EQ(atlas::detail::names_from({"12 Brightwater.wall", "30 Harbour Road.wall", "12 Bright Harbour.wall",
                                         "7\tTabbed Vale.wall", "x12 Not.wall", "12 .wall"}),
              (std::vector<std::pair<long long, std::string>>{
                  {12, "bright harbour"}, {30, "harbour road"}, {7, "tabbed vale"}}));
}

TEST_F(AtlasTablesTest, RoutesGoByLevelsAndTakeTheFirstDoorFound) {
    struct Case {
        const char* what;
        std::string portals;
        long long from, to;
        std::optional<std::vector<std::pair<long long, int>>> road;
    };
    const std::vector<Case> cases = {
        {"to itself with no file", "", 5, 5, std::vector<std::pair<long long, int>>{}},
        {"a start without an entry", R"({"2": [)" + atlas_door(1) + "]}", 1, 2, std::nullopt},
        {"only through a map without an entry", R"({"1": [)" + atlas_door(2) + "]}", 1, 3, std::nullopt},
        {"two doors to one neighbour", R"({"1": [)" + atlas_door(2, 10) + "," + atlas_door(2, 30) + "]}", 1, 2,
         std::vector<std::pair<long long, int>>{{2, 10}}},
        {"a door back to the start is ignored", R"({"1": [)" + atlas_door(2) + R"(], "2": [)" + atlas_door(1, 40) + "," +
                                                     atlas_door(3, 50) + "]}",
         1, 3, std::vector<std::pair<long long, int>>{{2, 10}, {3, 50}}},
        {"equal roads: the map reached first", R"({"1": [)" + atlas_door(2) + "," + atlas_door(3) + R"(], "3": [)" + atlas_door(4, 33) +
                                                    R"(], "2": [)" + atlas_door(4, 22) + "]}",
         1, 4, std::vector<std::pair<long long, int>>{{2, 10}, {4, 22}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        atlas::detail::reset_for_tests();
        nav::detail::reset_map_tables_for_tests();
        fs::remove(map_dir_ / "portals.json");
        if (!c.portals.empty()) write("portals.json", c.portals);
        const auto road = atlas::route(c.from, c.to);
        ASSERT_EQ(road.has_value(), c.road.has_value());
        if (road) {
            EXPECT_EQ(road_of(road), *c.road);
        }
    }
}

TEST_F(AtlasTablesTest, ADoorBandKeepsTheRecordsCornerOrder) {
    write("portals.json", R"({"1": [{"to": 2, "x1": 3, "y1": 40, "x2": 4, "y2": 44, "tiles": []}]})");
    EXPECT_EQ(atlas::route(1, 2), (std::vector<atlas::AtlasHop>{{{3, 40, 4, 44}, 2}}));
}

TEST_F(AtlasTablesTest, WithoutPortalsTheNamesStillWork) {
    write("12 Brightwater.wall", "");
    EXPECT_EQ(atlas::route(12, 101), std::nullopt);
    EXPECT_EQ(atlas::map_id_by_name("brightwater"), 12);
    EXPECT_EQ(atlas::maps_known(), 0u);
}

TEST_F(AtlasTablesTest, BrokenPortalsReachTheCallerAtEveryCall) {
    write("12 Brightwater.wall", "");
    write("portals.json", R"({"12": [)");
    EXPECT_THROW(atlas::route(12, 101), ValueError);
    EXPECT_TRUE(atlas::names().empty());  // the tables stay unset
    EXPECT_THROW(atlas::map_id_by_name("brightwater"), ValueError);  // tried again, and still broken

    atlas::detail::reset_for_tests();
    nav::detail::reset_map_tables_for_tests();
    write("portals.json", R"({"twelve": []})");
    EXPECT_THROW(atlas::route(12, 101), ValueError);
}

TEST_F(AtlasTablesTest, ADoorWithoutADestinationFailsTheSearchThatMeetsIt) {
    write("portals.json", R"({"1": [{"x1": 1, "y1": 1, "x2": 2, "y2": 2}]})");
    EXPECT_THROW(atlas::route(1, 2), KeyError);
    EXPECT_EQ(atlas::route(2, 2), std::vector<atlas::AtlasHop>{});
}

TEST_F(AtlasTablesTest, TheCurrentMapIdIsTheGamesNumberAndZeroIsNone) {
    game_reports(42);
    EXPECT_EQ(atlas::current_map_id(), 42);
    game_reports(0);
    shared_state::set_current_map("Brightwater");  // the spoken name plays no part here
    EXPECT_EQ(atlas::current_map_id(), std::nullopt);
    seams_.install(agentlink::rpc_mapid_hook(), [](double) -> std::optional<long long> { throw OSError("gone"); });
    EXPECT_EQ(atlas::current_map_id(), std::nullopt);
}

}  // namespace
}  // namespace corvel::testing
