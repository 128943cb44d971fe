// The map index files, map identity and the gates of a map.
#include <gtest/gtest.h>

#include "nav_fixture.h"
#include "navigation/gates.h"

namespace corvel::testing {
namespace {

using nav::PortalRecord;
using nav::TilePos;

constexpr const char* kIndex = R"({
  "by_name": {"reed marsh": 1200, "old quarry": 1400, "dust road": null},
  "by_id": {"1200": "1200 Reed Marsh.wall", "1350": "1350 Reed Marsh.wall", "1400": "1400 Old Quarry.wall",
            "1500": "1500 Ashen Keep (Gang).wall", "77": null}
})";

class MapIndexTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        write("index.json", kIndex);
    }
    std::vector<std::string> navigation_lines() {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.starts_with("[navigation]")) out.push_back(l);
        return out;
    }
};

TEST_F(MapIndexTest, AMissingIndexIsEmptyAndLoadedOnlyOnce) {
    fs::remove(map_dir_ / "index.json");
    auto idx = nav::load_map_index();
    EXPECT_TRUE(idx->by_name.empty());
    EXPECT_TRUE(idx->by_id.empty());
    EXPECT_TRUE(idx->by_name_multi.empty());
    write("index.json", kIndex);
    EXPECT_EQ(nav::load_map_index().get(), idx.get()) << "not read again";
}

TEST_F(MapIndexTest, SharedNamesAreDerivedFromTheWallFileNames) {
    auto idx = nav::load_map_index();
    EXPECT_EQ(idx->by_name_multi.at("reed marsh"), (std::vector<long long>{1200, 1350}));
    EXPECT_EQ(idx->by_name_multi.at("old quarry"), (std::vector<long long>{1400}));
    EXPECT_EQ(idx->by_name_multi.size(), 3u) << "the null member adds nothing";
    EXPECT_FALSE(idx->by_name.count("dust road")) << "a null id counts as absent";
}

TEST_F(MapIndexTest, ABadByIdMemberEmptiesOnlyTheSharedNames) {
    write("index.json", R"({"by_name": {"reed marsh": 1200}, "by_id": {"1200": "1200 Reed Marsh.wall", "abc": "x.wall"}})");
    auto idx = nav::load_map_index();
    EXPECT_TRUE(idx->by_name_multi.empty());
    EXPECT_EQ(nav::map_id_for("Reed Marsh"), 1200);
}

TEST_F(MapIndexTest, ByteOrderMarkOrBrokenJsonReadsAsMissing) {
    const std::string deep = R"({"by_name": {"a": 1}, "by_id": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF{\"by_name\": {\"a\": 1}, \"by_id\": {}}"),
                                     std::string("{\"by_name\": "), std::string("\xff\xfe"), deep}) {
        nav::detail::reset_map_tables_for_tests();
        write("index.json", bytes);
        EXPECT_TRUE(nav::load_map_index()->by_name.empty()) << bytes.substr(0, 20);
    }
}

TEST_F(MapIndexTest, MapSizesReadTheFirstTwoElements) {
    write("map_sizes.json", R"({"1": [400, 300, 9], "2": ["400", "300"], "3": [], "4": null, "5": {"w": 1},
                                "6": [400], "7": [400.9, "x"], "8": [120.7, 80.2]})");
    struct Case {
        const char* region;
        std::pair<long long, long long> size;
    } cases[] = {{"1", {400, 300}}, {" 2 ", {400, 300}}, {"3", {0, 0}}, {"4", {0, 0}}, {"5", {0, 0}},
                 {"6", {0, 0}},     {"7", {0, 0}},        {"8", {120, 80}}, {"9", {0, 0}}, {"nowhere", {0, 0}}};
    for (const auto& c : cases) EXPECT_EQ(nav::map_size_for(c.region), c.size) << c.region;
    write("map_sizes.json", R"({"1": [1, 1]})");
    EXPECT_EQ(nav::map_size_for("1"), (std::pair<long long, long long>{400, 300})) << "read once per process";
}

TEST_F(MapIndexTest, MapClassByIdOrNameAndNothingAskedWhenTheFileIsEmpty) {
    write("map_class.json", R"({"1200": {"safe": true, "restock_capable": false}, "1400": {"safe": false}})");
    auto c = nav::map_class(1200);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->safe_without_shops());
    EXPECT_EQ(c->json, R"({"safe":true,"restock_capable":false})");
    ASSERT_TRUE(nav::map_class("OLD QUARRY"));
    EXPECT_FALSE(nav::map_class("old quarry")->safe_without_shops());
    EXPECT_FALSE(nav::map_class(999));

    nav::detail::reset_map_tables_for_tests();
    write("map_class.json", "{}");
    shared_state::set_current_map("Somewhere Else");
    game_reports(1200);
    EXPECT_FALSE(nav::map_class("Somewhere Else"));
    EXPECT_FALSE(nav::map_class(1200));
    EXPECT_EQ(game_asked_, 0);
}

TEST_F(MapIndexTest, DigitsAreIdsWithoutLookingAnythingUp) {
    EXPECT_EQ(nav::map_id_for("1200"), 1200);
    EXPECT_EQ(nav::map_id_for(" 1200 "), 1200);
    EXPECT_EQ(nav::map_id_for(1200), 1200);
    EXPECT_EQ(nav::map_id_for("987654"), 987654);
    EXPECT_EQ(nav::map_id_for("0"), 0);
    EXPECT_EQ(nav::map_id_for("-3"), std::nullopt);
    EXPECT_EQ(nav::map_id_for("12a"), std::nullopt);
    EXPECT_EQ(nav::map_id_for(""), std::nullopt);
    EXPECT_EQ(game_asked_, 0);
}

TEST_F(MapIndexTest, ASingleMapNameNeverAsksTheGame) {
    shared_state::set_current_map("Old Quarry");
    game_reports(1999);
    EXPECT_EQ(nav::map_id_for("  old QUARRY "), 1400);
    EXPECT_EQ(game_asked_, 0);
}

TEST_F(MapIndexTest, ASharedNameIsSettledByTheGameOnlyOnTheCurrentMap) {
    game_reports(1350);
    EXPECT_EQ(nav::map_id_for("Reed Marsh"), 1200) << "not the current map: the default";
    EXPECT_EQ(game_asked_, 0);

    shared_state::set_current_map(" reed marsh");
    EXPECT_EQ(nav::map_id_for("Reed Marsh"), 1350);
    EXPECT_EQ(navigation_lines(),
              (std::vector<std::string>{"[navigation]  'Reed Marsh' names 2 maps ([1200, 1350]); the game reports map "
                                        "1350 \u2014 using it over the index default 1200"}));
    clock_->advance(10.0);
    EXPECT_EQ(nav::map_id_for("Reed Marsh"), 1350);
    EXPECT_EQ(navigation_lines().size(), 1u) << "once every 600 s";

    for (std::optional<long long> answer : {std::optional<long long>(1200), std::optional<long long>(1999),
                                            std::optional<long long>(), std::optional<long long>(0)}) {
        game_reports(answer);
        EXPECT_EQ(nav::map_id_for("reed marsh"), 1200);
    }
    EXPECT_EQ(navigation_lines().size(), 1u);
}

TEST_F(MapIndexTest, AnUnlistedNameThatIsNotTheCurrentMapIsUnknown) {
    shared_state::set_current_map("Marais des Roseaux");
    game_reports(1200);
    EXPECT_EQ(nav::map_id_for("Somewhere"), std::nullopt);
    EXPECT_EQ(game_asked_, 0);
}

TEST_F(MapIndexTest, ATranslatedCurrentMapIsFoundByNumberWithTheLanguageWarning) {
    shared_state::set_current_map("Marais des Roseaux");
    game_reports(1200);
    EXPECT_EQ(nav::map_id_for("Marais des Roseaux"), 1200);
    auto lines = navigation_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[navigation]  THE GAME IS NOT IN ENGLISH. It calls this map 'Marais des "
                                     "Roseaux'; in English it is 'Reed Marsh' (map 1200)."))
        << lines[0];
    EXPECT_EQ(speech_->record->spoken, (std::vector<std::string>{"The game is not in English. Set the game language "
                                                                 "to English or menus and potion counts will not "
                                                                 "work."}));
    // One key for every map: another translated map within 300 s says nothing more.
    shared_state::set_current_map("Ancienne Carri\u00e8re");
    game_reports(1400);
    EXPECT_EQ(nav::map_id_for("Ancienne Carri\u00e8re"), 1400);
    EXPECT_EQ(navigation_lines().size(), 1u);
}

TEST_F(MapIndexTest, AGangMapIsNotALanguageProblem) {
    shared_state::set_current_map("Den of the Wolves");
    game_reports(1500);
    EXPECT_EQ(nav::map_id_for("Den of the Wolves"), 1500);
    EXPECT_EQ(navigation_lines(),
              (std::vector<std::string>{"[navigation]  this is a gang map \u2014 the game calls it 'Den of the Wolves' "
                                        "because the guild named it; the map data calls it 'Ashen Keep (Gang)' (map "
                                        "1500). Not a language problem."}));
    EXPECT_TRUE(speech_->record->spoken.empty());
}

TEST_F(MapIndexTest, ACurrentMapMissingFromTheDataUsesTheNumber) {
    shared_state::set_current_map("New Land");
    game_reports(1777);
    EXPECT_EQ(nav::map_id_for("New Land"), 1777);
    EXPECT_EQ(navigation_lines(),
              (std::vector<std::string>{"[navigation]  the game calls this map 'New Land', which the map data does not "
                                        "list \u2014 using the map NUMBER it reports (1777) instead."}));
    game_reports(std::nullopt);
    EXPECT_EQ(nav::map_id_for("New Land"), std::nullopt);
}

TEST_F(MapIndexTest, WithoutByIdAnUnlistedCurrentMapIsUnknown) {
    write("index.json", R"({"by_name": {"reed marsh": 1200}})");
    shared_state::set_current_map("New Land");
    game_reports(1777);
    EXPECT_EQ(nav::map_id_for("New Land"), std::nullopt);
}

// ---- Gates ------------------------------------------------------------------------------------

constexpr const char* kPortals = R"({
  "1200": [{"to": 1300, "x1": 10, "x2": 12, "y1": 300, "y2": 305},
           {"to": 1400, "x1": 396, "x2": 399, "y1": 40, "y2": 45}],
  "1400": [{"dest": 1200, "x1": 0, "x2": 2, "y1": 50, "y2": 52},
           {"x1": 0, "x2": 2, "y1": 60, "y2": 62},
           {"to": 1200, "x1": 100, "x2": 101, "y1": 0, "y2": 1}],
  "1600": [{"to": 1, "x1": 50, "x2": 52, "y1": 50, "y2": 51}, {"to": 2, "x1": 60, "x2": 62, "y1": 50, "y2": 51}],
  "1700": [{"to": 1, "x1": 30, "x2": 40, "y1": 8, "y2": 9}]
})";

class GateTest : public MapIndexTest {
protected:
    void SetUp() override {
        MapIndexTest::SetUp();
        write("portals.json", kPortals);
        write("map_sizes.json", R"({"1200": [400, 400], "1400": [200, 200]})");
    }
    static const PortalRecord A() { return {1300, std::nullopt, 10, 300, 12, 305}; }
    static const PortalRecord B() { return {1400, std::nullopt, 396, 40, 399, 45}; }
};

TEST_F(GateTest, PortalsForNamesTheMapByTextIdOrName) {
    EXPECT_EQ(nav::portals_for("1200"), (std::vector<PortalRecord>{A(), B()}));
    EXPECT_EQ(nav::portals_for(" REED MARSH "), (std::vector<PortalRecord>{A(), B()}));
    EXPECT_TRUE(nav::portals_for("nowhere").empty());
    EXPECT_TRUE(nav::portals_for("").empty());
}

TEST_F(GateTest, TheNearestRuleAndTheBorderRule) {
    EXPECT_EQ(nav::portal_toward("1200", "east", TilePos{9, 302}), A());
    EXPECT_EQ(nav::portal_toward("1200", "east"), B());
    EXPECT_EQ(nav::portal_toward("1200", "EAST", TilePos{398, 200}), B());
    EXPECT_EQ(nav::portal_toward("1200", "west"), std::nullopt) << "smallest x1 is 10";
    EXPECT_EQ(nav::portal_toward("1200", " east"), std::nullopt) << "blank in front: unknown";
    EXPECT_EQ(nav::portal_toward("1200", "up", TilePos{0, 0}), std::nullopt) << "no gate lies north of y 0";
    EXPECT_EQ(nav::portal_aim("Reed Marsh", "right"), (TilePos{397, 42}));
    EXPECT_EQ(nav::portal_aim("1200", "left"), std::nullopt);
}

TEST_F(GateTest, TiesGoToTheGateListedFirst) {
    EXPECT_EQ(nav::portal_toward("1600", "north", TilePos{56, 50})->to, 1) << "gap 4 both ways";
    EXPECT_EQ(nav::portal_toward("1400", "west")->dest, 1200) << "both have x1 0";
}

TEST_F(GateTest, UnknownSizeAcceptsEastAndSouthButNotWestAndNorth) {
    EXPECT_EQ(nav::portal_toward("1700", "east")->to, 1);
    EXPECT_EQ(nav::portal_toward("1700", "south")->to, 1);
    EXPECT_EQ(nav::portal_toward("1700", "west"), std::nullopt);
    EXPECT_EQ(nav::portal_toward("1700", "north"), std::nullopt) << "y1 8 > 5";
    EXPECT_EQ(nav::portal_toward("1400", "north")->to, 1200);
}

TEST_F(GateTest, GateGapIsChebyshevToTheRectangle) {
    EXPECT_EQ(nav::gate_gap(A(), 11, 303), 0);
    EXPECT_EQ(nav::gate_gap(A(), 15, 290), 10);
    EXPECT_EQ(nav::gate_gap(A(), 0, 306), 10);
}

TEST_F(GateTest, PortalToByIdTextOrNameAndDestInPlaceOfTo) {
    EXPECT_EQ(nav::portal_to("1200", 1400), B());
    EXPECT_EQ(nav::portal_to("1200", "1400"), B());
    EXPECT_EQ(nav::portal_to("1200", "Old Quarry"), B());
    EXPECT_EQ(nav::portal_to("1200", 1500), std::nullopt);
    EXPECT_EQ(nav::portal_to("1400", 1200)->dest, 1200) << "\"dest\" read where \"to\" is absent";
    for (long long id : {0LL, 1LL, 1300LL, 1400LL})
        EXPECT_EQ(nav::portal_to("1400", id), std::nullopt) << "a gate without either matches no real map";
}

TEST_F(GateTest, HugeOrMalformedGatesAreClampedOrDroppedAtLoadAndLogged) {
    write("portals.json", R"({"1200": [{"to": 1, "x1": 380, "x2": 999999999, "y1": -5000000, "y2": 10},
                                       {"to": 2, "x1": "a", "x2": 3, "y1": 0, "y2": 0},
                                       {"to": 3, "x1": "5", "x2": 6.7, "y1": 1, "y2": 2}],
                              "1900": [{"to": 4, "x1": 0, "x2": 88888888, "y1": 0, "y2": 1}],
                              "2000": {"to": 5}})");
    auto g = nav::portals_for("1200");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], (PortalRecord{1, std::nullopt, 380, 0, 399, 10}));
    EXPECT_EQ(g[1], (PortalRecord{3, std::nullopt, 5, 1, 6, 2}));
    ASSERT_FALSE(nav::portals_for("1900").empty());
    EXPECT_EQ(nav::portals_for("1900")[0].x2, nav::PORTAL_COORD_LIMIT);
    EXPECT_TRUE(nav::portals_for("2000").empty());
    auto lines = navigation_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[navigation]  portals.json: gate 1 of map 1200 clamped from x 380-999999999 y -5000000-10 "
                        "to x 380-399 y 0-10 (map 400x400)");
    EXPECT_EQ(lines[1], "[navigation]  portals.json: gate 2 of map 1200 has no whole-number rectangle -- ignored");
}

TEST_F(GateTest, AGateWhollyOutsideTheMapIsDroppedNotClampedOntoItsEdge) {
    write("portals.json", R"({"1200": [{"to": 1, "x1": 450, "x2": 460, "y1": 40, "y2": 45},
                                       {"to": 2, "x1": 10, "x2": 12, "y1": 400, "y2": 410},
                                       {"to": 3, "x1": -20, "x2": -5, "y1": 40, "y2": 45},
                                       {"to": 4, "x1": 10, "x2": 12, "y1": -9, "y2": -1},
                                       {"to": 5, "x1": 396, "x2": 420, "y1": 40, "y2": 45},
                                       {"to": 6, "x1": 10, "x2": 12, "y1": 300, "y2": 305}],
                              "1900": [{"to": 7, "x1": 2000, "x2": 2005, "y1": 0, "y2": 1}]})");
    EXPECT_EQ(nav::portals_for("1200"), (std::vector<PortalRecord>{{5, std::nullopt, 396, 40, 399, 45},
                                                                   {6, std::nullopt, 10, 300, 12, 305}}))
        << "partly outside: clamped; wholly outside: no phantom strip on the edge";
    EXPECT_EQ(nav::portal_toward("1200", "east")->to, 5);
    EXPECT_EQ(nav::portal_toward("1200", "south"), std::nullopt) << "y 399 would have been a phantom south gate";
    EXPECT_EQ(nav::portal_toward("1200", "west"), std::nullopt);
    EXPECT_EQ(nav::portal_toward("1200", "north"), std::nullopt);
    EXPECT_TRUE(nav::portals_for("1900").empty()) << "beyond the coordinate limit of a map of unknown size";
    auto lines = navigation_lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[navigation]  portals.json: gate 1 of map 1200 lies wholly outside the map "
                        "(x 450-460 y 40-45, map 400x400) -- ignored");
    EXPECT_EQ(lines[3], "[navigation]  portals.json: gate 4 of map 1200 lies wholly outside the map "
                        "(x 10-12 y -9--1, map 400x400) -- ignored");
    EXPECT_TRUE(lines[4].starts_with("[navigation]  portals.json: gate 5 of map 1200 clamped from")) << lines[4];
    EXPECT_EQ(lines[5], "[navigation]  portals.json: gate 1 of map 1900 lies wholly outside the map "
                        "(x 2000-2005 y 0-1, map 1501x1501) -- ignored");
}

TEST_F(GateTest, TheReturnedListIsACopy) {
    auto g = nav::portals_for("1200");
    g.push_back(A());
    EXPECT_EQ(nav::portals_for("1200").size(), 2u);
}

}  // namespace
}  // namespace corvel::testing
