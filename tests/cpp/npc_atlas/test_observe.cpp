// The sighting observer with the manual clock: the rate gate and its early stamp, which entities
// count, the agreement rule and what a sweep writes and logs.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "npc_fixture.h"

namespace corvel::testing {
namespace {

class NpcObserveTest : public NpcAtlasTest {
protected:
    nlohmann::ordered_json file() const { return nlohmann::ordered_json::parse(read_file(npcs_file())); }
    std::optional<npc_atlas::detail::Pending> pending(const std::string& name) {
        return npc_atlas::detail::pending("Brightwater", name);
    }
};

TEST_F(NpcObserveTest, TheWindowIsStampedBeforeAnythingIsLookedAt) {
    shared_state::set_current_map("");
    npc_atlas::observe(snapshot({{"Grocer", 110, 100}}));  // the first call sweeps, and finds no map name
    shared_state::set_current_map("Brightwater");
    clock_->advance(npc_atlas::OBSERVE_GAP - 0.5);
    npc_atlas::observe(snapshot({{"Grocer", 110, 100}}));
    EXPECT_EQ(pending("Grocer"), std::nullopt);
    clock_->advance(0.5);
    npc_atlas::observe(snapshot({{"Grocer", 110, 100}}));
    EXPECT_EQ(pending("Grocer"), (npc_atlas::detail::Pending{110, 100, 1}));
}

TEST_F(NpcObserveTest, TwoAgreeingSightingsWriteTheRecordAndLaterOnesOnlyWhenItMoves) {
    game_reports(12);
    sweep({{"Grocer", 110, 100}});
    EXPECT_FALSE(fs::exists(npcs_file()));  // one sighting writes nothing
    sweep({{"Grocer", 110, 100}});
    auto rec = file()["npcs"]["grocer"];
    EXPECT_EQ(rec["name"], "Grocer");
    EXPECT_EQ(rec["x"], 110);
    EXPECT_EQ(rec["y"], 100);
    EXPECT_EQ(rec["map"], "Brightwater");
    EXPECT_EQ(rec["map_id"], 12);
    EXPECT_EQ(rec["times_seen"], 1);
    std::vector<std::string> keys;
    for (const auto& [k, v] : rec.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "x", "y", "map", "map_id", "times_seen", "updated"}));
    EXPECT_EQ(atlas_lines(), (std::vector<std::string>{
                                 "recorded service NPC tiles on 'Brightwater' \u2014 scripts/wall/Brightwater.npcs.json"}));

    const std::string written = read_file(npcs_file());
    sweep({{"Grocer", 110, 100}});  // the same tile: nothing written or logged
    EXPECT_EQ(read_file(npcs_file()), written);
    EXPECT_EQ(atlas_lines().size(), 1u);

    sweep({{"Grocer", 111, 100}});  // one tile off, within 3 of the last sighting: the record moves
    rec = file()["npcs"]["grocer"];
    EXPECT_EQ(rec["x"], 111);
    EXPECT_EQ(rec["times_seen"], 2);
    EXPECT_EQ(pending("Grocer"), (npc_atlas::detail::Pending{111, 100, 4}));
    EXPECT_EQ(atlas_lines().size(), 2u);
}

TEST_F(NpcObserveTest, SightingsAgreeWithinThreeTilesOnBothAxes) {
    const std::vector<std::tuple<double, double, long long>> cases = {
        {103, 103, 2}, {97, 100, 2}, {104, 100, 1}, {100, 96, 1}, {104, 104, 1}};
    for (const auto& [x, y, count] : cases) {
        SCOPED_TRACE(fmt::format("{} {}", x, y));
        npc_atlas::detail::reset_for_tests();
        clock_->advance(npc_atlas::OBSERVE_GAP);
        sweep({{"Pharmacist", 100, 100}});
        sweep({{"Pharmacist", x, y}});
        EXPECT_EQ(pending("Pharmacist"), (npc_atlas::detail::Pending{static_cast<long long>(x),
                                                                      static_cast<long long>(y), count}));
    }
}

TEST_F(NpcObserveTest, WhichEntitiesCount) {
    struct Case {
        const char* what;
        NpcAtlasTest::Seen seen;
        bool counted;
    };
    const std::vector<Case> cases = {
        {"a service word inside a longer name", {"Shard Broker", 120, 100}, true},
        {"any letter case", {"old STOREHOUSE keeper", 120, 100}, true},
        {"no service word", {"Town Guard", 120, 100}, false},
        {"a monster with a service word", {"Merchant Ghoul", 120, 100, -9001, 3000}, false},
        {"a pet with a service word", {"Broker belongs to Ardent", 120, 100, 8001, 3000}, true},
        {"a player standing still", {"Grocerina", 120, 100, 104001, 5000}, true},
        {"exactly 60 tiles away", {"Grocer", 160, 100}, true},
        {"just beyond 60 tiles", {"Grocer", 160.01, 100}, false},
        {"60 on the diagonal is more", {"Grocer", 143, 143}, false},
        {"a blank name", {"   ", 120, 100}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        npc_atlas::detail::reset_for_tests();
        sweep({c.seen});
        EXPECT_EQ(npc_atlas::detail::pending("Brightwater", text::strip(c.seen.name)).has_value(), c.counted);
    }
}

TEST_F(NpcObserveTest, TilesRoundHalfToEven) {
    const std::vector<std::tuple<double, long long>> cases = {{112.5, 112}, {113.5, 114}, {112.4, 112}, {112.6, 113}};
    for (const auto& [x, tile] : cases) {
        npc_atlas::detail::reset_for_tests();
        sweep({{"Grocer", x, 100}});
        EXPECT_EQ(pending("Grocer")->x, tile) << x;
    }
}

TEST_F(NpcObserveTest, TwoEntitiesOfOneNameAreTwoSightingsInARow) {
    sweep({{"Envoy", 110, 100}, {"Envoy", 112, 101}});
    EXPECT_EQ(file()["npcs"]["envoy"]["x"], 112);  // the second confirms the first at once

    npc_atlas::detail::reset_for_tests();
    fs::remove(npcs_file());
    for (int i = 0; i < 3; ++i) sweep({{"Envoy", 110, 100}, {"Envoy", 130, 100}});
    EXPECT_FALSE(fs::exists(npcs_file()));  // far apart: neither is ever confirmed
}

TEST_F(NpcObserveTest, AWalkingPlayerWithAServiceWordIsNeverRecorded) {
    for (int i = 0; i < 6; ++i) sweep({{"Grocerina", 100.0 + 5 * i, 100, 104001, 5000}});
    EXPECT_FALSE(fs::exists(npcs_file()));
    EXPECT_EQ(pending("Grocerina")->count, 1);
}

TEST_F(NpcObserveTest, TheKeywordSettingIsReadAtEverySweep) {
    config::set("npc_atlas_keywords", std::string(" magnus | HILDA "));
    sweep({{"Magnus the Tall", 110, 100}, {"Grocer", 120, 100}, {"hilda", 130, 100}});
    EXPECT_TRUE(pending("Magnus the Tall"));
    EXPECT_TRUE(pending("hilda"));
    EXPECT_FALSE(pending("Grocer"));
    config::set("npc_atlas_keywords", std::string(" | | "));  // nothing left: the empty pattern matches all
    sweep({{"Town Guard", 110, 100}});
    EXPECT_TRUE(pending("Town Guard"));
    EXPECT_EQ(npc_atlas::keywords().pattern(), "");
}

TEST_F(NpcObserveTest, NoPositionNoMapOrOffSwitchRecordNothing) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"tile x 0", [] { stand_at(0, 100); }},
        {"tile y negative", [] { stand_at(100, -1); }},
        {"no map name", [] { shared_state::set_current_map("  "); }},
        {"switched off", [] { config::set("npc_atlas_enabled", std::string("off")); }},
    };
    for (const auto& [what, setup] : cases) {
        SCOPED_TRACE(what);
        npc_atlas::detail::reset_for_tests();
        stand_at(100, 100);
        shared_state::set_current_map("Brightwater");
        config::set("npc_atlas_enabled", std::string("on"));
        setup();
        sweep({{"Grocer", 110, 100}});
        EXPECT_FALSE(pending("Grocer"));
    }
    EXPECT_EQ(npc_atlas::detail::last_observe(), 0.0);  // the off switch comes before the stamp
}

TEST_F(NpcObserveTest, AnUnreadableMapIdIsRecordedAsNull) {
    game_reports(std::nullopt);
    sweep({{"Grocer", 110, 100}});
    sweep({{"Grocer", 110, 100}});
    EXPECT_TRUE(file()["npcs"]["grocer"]["map_id"].is_null());
}

TEST_F(NpcObserveTest, ARecordFromTheFileStaysUntilTwoSightingsPlaceItElsewhere) {
    write("Brightwater.npcs.json",
          R"({"map": "Brightwater", "npcs": {"grocer": {"name": "Grocer", "x": 70, "y": 50, "times_seen": 9, "extra": 1}, "broker": {"x": 1, "y": 1}}})");
    sweep({{"Grocer", 110, 100}});
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "grocer"), (std::pair<long long, long long>{70, 50}));
    sweep({{"Grocer", 110, 100}, {"Apothecary", 120, 100}});
    sweep({{"Apothecary", 120, 100}});
    const auto doc = file();
    std::vector<std::string> order;
    for (const auto& [k, v] : doc.at("npcs").items()) order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"grocer", "broker", "apothecary"}));  // rewritten in place, new last
    EXPECT_EQ(doc.at("npcs").at("grocer").at("times_seen"), 10);
    EXPECT_FALSE(doc.at("npcs").at("grocer").contains("extra"));
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "grocer"), (std::pair<long long, long long>{110, 100}));
}

TEST_F(NpcObserveTest, ASightingCountAtTheLargestNumberStaysThere) {
    const std::vector<std::pair<std::string, long long>> cases = {
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775806", INT64_MAX},
        {"18446744073709551615", INT64_MAX},  // beyond a signed count: it never wraps negative
        {"1e400", 1},                         // no number a file can hold: counted afresh
    };
    for (const auto& [stored, after] : cases) {
        SCOPED_TRACE(stored);
        npc_atlas::detail::reset_for_tests();
        write("Brightwater.npcs.json", R"({"map": "Brightwater", "npcs": {"grocer": {"name": "Grocer", "x": 70, "y": 50, "times_seen": )" +
                                           stored + "}}}");
        sweep({{"Grocer", 110, 100}});
        sweep({{"Grocer", 110, 100}});
        const auto doc = file();
        ASSERT_TRUE(doc.at("npcs").at("grocer").at("times_seen").is_number_integer());
        EXPECT_EQ(doc.at("npcs").at("grocer").at("times_seen").get<long long>(), after);
    }
}

TEST_F(NpcObserveTest, ADocumentOfAnotherShapeEndsTheSweepAndIsNeverRewritten) {
    write("Brightwater.npcs.json", R"({"map": "Brightwater", "npcs": [1, 2]})");
    for (int i = 0; i < 3; ++i) sweep({{"Grocer", 110, 100}});
    EXPECT_EQ(read_file(npcs_file()), R"({"map": "Brightwater", "npcs": [1, 2]})");
    EXPECT_TRUE(atlas_lines().empty());
}

TEST_F(NpcObserveTest, TheLineShowsTheCanonicalNameUnreplacedAndQuotesLikeRepr) {
    shared_state::set_current_map("Baker's Row/East");
    sweep({{"Grocer", 110, 100}});
    sweep({{"Grocer", 110, 100}});
    EXPECT_TRUE(fs::exists(map_dir_ / "Baker's Row_East.npcs.json"));
    EXPECT_EQ(atlas_lines(), (std::vector<std::string>{"recorded service NPC tiles on \"Baker's Row/East\" \u2014 "
                                                       "scripts/wall/Baker's Row/East.npcs.json"}));
}

}  // namespace
}  // namespace corvel::testing
