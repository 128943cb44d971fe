// The chain farmer's look-ups: its hubs, routes, restock sets and the nearer hub, map identity by id
// first and by the announced name only as the fallback, and the explicit wall loads.
#include <gtest/gtest.h>

#include "chain/restock_call.h"
#include "chain_fixture.h"

namespace corvel::testing {
namespace {

using chain::ChainFarmer;
using chain::ChainTable;

std::shared_ptr<ChainTable> table_with_hubs(std::vector<std::string> hubs, std::optional<std::string> hub) {
    auto t = std::make_shared<ChainTable>(*chain::skeleton_chain());
    t->hubs = std::move(hubs);
    t->hub = std::move(hub);
    return t;
}

std::string keyword_text(const chain::KeywordSet& kw, const std::string& key) {
    for (const auto& [k, v] : kw)
        if (k == key) return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::to_string(std::get<long long>(v));
    return "";
}

class ChainFarmerTest : public ChainTest {};

TEST_F(ChainFarmerTest, HubsComeFromHubsWhenNotEmptyElseFromHub) {
    EXPECT_EQ(ChainFarmer("Skeleton Basin", table_with_hubs({chain::HIGH, chain::BLACK}, chain::FERTILE)).hubs,
              (std::vector<std::string>{chain::HIGH, chain::BLACK}));
    EXPECT_EQ(ChainFarmer("Skeleton Basin", table_with_hubs({}, chain::FERTILE)).hubs,
              (std::vector<std::string>{chain::FERTILE}));
    EXPECT_THROW(ChainFarmer("Skeleton Basin", table_with_hubs({}, std::nullopt)), KeyError);
    ChainFarmer f(chain::MARION, chain::southern(), {chain::MARION, chain::MARION, chain::REEF});
    EXPECT_EQ(f.hub(), chain::FERTILE);
    EXPECT_EQ(f.return_combat, (std::set<std::string>{chain::MARION, chain::REEF}));
    EXPECT_TRUE(ChainFarmer(chain::MARION, chain::southern()).return_combat.empty());
}

TEST_F(ChainFarmerTest, RoutesPreferTheHubsOwnEntryAndHandOutACopy) {
    ChainFarmer sk(chain::SKELETON, chain::skeleton_chain());
    EXPECT_EQ(sk.route_for(chain::BLACK), (std::vector<std::string>{chain::BLACK, chain::SKELETON}));
    ChainFarmer so(chain::FINGER, chain::southern());
    auto r = so.route_for(chain::BLACK);  // no (hub, target) entry: the target's route
    EXPECT_EQ(r.size(), 5u);
    r.clear();
    EXPECT_EQ(so.route_for(chain::FERTILE).size(), 5u);
    EXPECT_THROW((void)ChainFarmer("Nowhere", chain::southern()).route_for(chain::FERTILE), KeyError);
}

TEST_F(ChainFarmerTest, RestockSetsByHubOrFlat) {
    ChainFarmer so(chain::MARION, chain::southern());
    so.set_hub(chain::BLACK);
    EXPECT_EQ(keyword_text(so.restock_params(), "pharmacy_npc"), "Apothecary Zoma");
    ChainFarmer sk(chain::SKELETON, chain::skeleton_chain());
    EXPECT_EQ(keyword_text(sk.restock_params(), "pharmacy_npc"), "Potion Merchant Magnus");
    sk.set_hub(chain::BLACK);
    EXPECT_EQ(keyword_text(sk.restock_params(), "pharmacy_npc"), "Potion Merchant Leisa");
    const auto a = chain::restock_call(sk, true, chain::BLACK);
    EXPECT_EQ(a.pharmacy_npc, "Potion Merchant Leisa");
    EXPECT_EQ(a.storage_x, 232);
    EXPECT_EQ(a.grocer_y, 242);
    EXPECT_EQ(a.npc_map, chain::BLACK);
    EXPECT_TRUE(a.scan_first);
    // Keyed by hub, without a set for the hub in use: the whole mapping is no keyword set.
    sk.set_hub(chain::FERTILE);
    EXPECT_THROW((void)chain::restock_call(sk, false, chain::FERTILE), TypeError);
    // A keyword the trip does not take is refused as a keyword call would be.
    auto odd = std::make_shared<ChainTable>(*chain::southern());
    odd->restock->flat.emplace_back("storage_z", 3LL);
    EXPECT_THROW((void)chain::restock_call(ChainFarmer(chain::MARION, odd), true, chain::FERTILE), TypeError);
}

TEST_F(ChainFarmerTest, TheNearerHubByTheFarmSideExitsOnlyOnTheTarget) {
    ChainFarmer sk(chain::SKELETON, chain::skeleton_chain());
    struct Case {
        int x, y;
        const char* hub;
    };
    stand_on(5321, "Skeleton Basin");
    for (const Case& k : {Case{240, 480, chain::HIGH}, Case{20, 10, chain::BLACK}}) {
        place(k.x, k.y);
        EXPECT_EQ(sk.pick_hub(), k.hub) << k.x << "," << k.y;
    }
    // Off the target the hub in use stays, whatever the tile.
    sk.set_hub(chain::BLACK);
    stand_on(1121, "High climbing grassland");
    place(240, 480);
    EXPECT_EQ(sk.pick_hub(), chain::BLACK);
}

TEST_F(ChainFarmerTest, EqualDistancesKeepTheEarlierHubAndSkippedHubsLeaveThePrimary) {
    auto t = std::make_shared<ChainTable>(*chain::skeleton_chain());
    (*t->exits)[{chain::SKELETON, chain::BLACK}] = {235, 497, "north"};  // both exits on one tile
    ChainFarmer f(chain::SKELETON, t);
    place(10, 10);
    EXPECT_EQ(f.pick_hub_on_farm(), chain::HIGH);
    t->exits->erase({chain::SKELETON, chain::HIGH});
    t->exits->erase({chain::SKELETON, chain::BLACK});
    EXPECT_EQ(f.pick_hub_on_farm(), chain::HIGH);
}

TEST_F(ChainFarmerTest, OnDecidesByIdWhenBothAreKnownAndByNameOtherwise) {
    ChainFarmer f(chain::UNDERWATER, chain::southern());
    struct Case {
        std::optional<long long> id;
        const char* announced;
        TilePos at;
        const char* map;
        bool on;
    };
    const Case cases[] = {
        {5264, "Polson Wetland", {500, 500}, chain::REEF, true},  // the id decides, not the name
        {5261, "Marion Sea", {50, 50}, chain::REEF, false},
        {std::nullopt, "Marion Sea", {50, 50}, chain::REEF, true},
        {std::nullopt, "Marion Sea", {150, 50}, chain::REEF, false},
        {std::nullopt, "Polson Wetland", {50, 50}, chain::REEF, false},
        {std::nullopt, "Marion Sea", {50, 50}, chain::MARION, false},
        {std::nullopt, "Marion Sea", {300, 300}, chain::MARION, true},
        {std::nullopt, "The Marion Sea shore", {300, 300}, chain::MARION, true},  // containment
        {std::nullopt, "", {300, 300}, chain::POLSON, false},
        {777, "Old Quarry", {1, 1}, "Old Quarry", true},  // no id in the table: the name decides
        {std::nullopt, "polson wetland", {1, 1}, chain::POLSON, true},
    };
    for (const Case& k : cases) {
        stand_on(k.id, k.announced);
        place(k.at.x, k.at.y);
        EXPECT_EQ(f.on(k.map), k.on) << k.map << " with id " << k.id.value_or(-1) << " and '" << k.announced << "'";
    }
}

TEST_F(ChainFarmerTest, APositionTestThatRaisesIsNotOnTheMap) {
    auto t = std::make_shared<ChainTable>(*chain::southern());
    t->same_name[chain::REEF].test = [](int, int) -> bool { throw ValueError("broken test"); };
    ChainFarmer f(chain::UNDERWATER, t);
    stand_on(std::nullopt, "Marion Sea");
    place(50, 50);
    EXPECT_FALSE(f.on(chain::REEF));
}

TEST_F(ChainFarmerTest, WhereTriesTheIdsInTableOrder) {
    ChainFarmer f(chain::UNDERWATER, chain::southern());
    stand_on(std::nullopt, "Marion Sea");
    place(50, 50);
    EXPECT_EQ(f.where(), chain::REEF);
    place(300, 300);
    EXPECT_EQ(f.where(), chain::MARION);
    stand_on(std::nullopt, "Brightwater");
    EXPECT_EQ(f.where(), std::nullopt);
    stand_on(5143, "Marion Sea");
    EXPECT_EQ(f.where(), chain::SAILING);
}

TEST_F(ChainFarmerTest, WallsLoadByTheIdsDigitsOrByNameAndAFailedLoadIsQuiet) {
    ChainFarmer f(chain::UNDERWATER, chain::southern());
    f.load_walls(chain::REEF);
    f.load_walls("Old Quarry");
    EXPECT_EQ(calls, (std::vector<std::string>{"walls 5264", "walls Old Quarry"}));
    auto fail = navigation::load_mapwall_hook().install([](std::string_view) { throw OSError("disk gone"); });
    EXPECT_NO_THROW(f.load_walls(chain::REEF));
}

}  // namespace
}  // namespace corvel::testing
