// The built-in chain tables as data: crossings both ways, the circuits, the derived species, the
// same-name corner tests and the map ids.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "chain/table.h"

namespace corvel::testing {
namespace {

using chain::ChainTable;

struct NamedTable {
    const char* name;
    std::shared_ptr<const ChainTable> (*table)();
};

const std::vector<NamedTable>& all_tables() {
    static const std::vector<NamedTable> t = {{"SOUTHERN", chain::southern},
                                              {"CENTRAL_CHAIN", chain::central_chain},
                                              {"CARTER_CHAIN", chain::carter_chain},
                                              {"SKELETON_CHAIN", chain::skeleton_chain}};
    return t;
}

std::vector<std::vector<std::string>> every_route(const ChainTable& c) {
    std::vector<std::vector<std::string>> out;
    for (const auto& [_, r] : c.routes->by_target) out.push_back(r);
    for (const auto& [_, r] : c.routes->by_hub_target) out.push_back(r);
    return out;
}

TEST(ChainTables, EveryNeighbouringPairOfEveryRouteCrossesBothWays) {
    for (const auto& nt : all_tables()) {
        const auto c = nt.table();
        for (const auto& route : every_route(*c)) {
            ASSERT_GE(route.size(), 2u) << nt.name;
            for (size_t i = 0; i + 1 < route.size(); ++i) {
                EXPECT_TRUE(c->exit(route[i], route[i + 1])) << nt.name << ": " << route[i] << " -> " << route[i + 1];
                EXPECT_TRUE(c->exit(route[i + 1], route[i])) << nt.name << ": " << route[i + 1] << " -> " << route[i];
            }
        }
    }
}

TEST(ChainTables, RoutesRunFromAHubToTheirTargetAndEveryRouteMapHasAnId) {
    for (const auto& nt : all_tables()) {
        const auto c = nt.table();
        const std::vector<std::string> hubs = c->hubs.empty() ? std::vector<std::string>{*c->hub} : c->hubs;
        for (const auto& [target, route] : c->routes->by_target) {
            ASSERT_FALSE(route.empty());
            EXPECT_EQ(route.back(), target) << nt.name;
            EXPECT_NE(std::find(hubs.begin(), hubs.end(), route.front()), hubs.end()) << nt.name;
        }
        for (const auto& [key, route] : c->routes->by_hub_target) {
            EXPECT_EQ(route.front(), key.first) << nt.name;
            EXPECT_EQ(route.back(), key.second) << nt.name;
        }
        for (const auto& route : every_route(*c))
            for (const auto& m : route) EXPECT_TRUE(c->id_of(m)) << nt.name << ": " << m;
    }
}

TEST(ChainTables, AMapHasTheSameIdInEveryTableAndTheConstantsTable) {
    const std::map<std::string, long long> ids = {
        {chain::FERTILE, 1061}, {chain::POLSON, 5141}, {chain::SAILING, 5143}, {chain::MARION, 5261},
        {chain::FINGER, 5262},  {chain::REEF, 5264},   {chain::UNDERWATER, 5361}, {chain::CENTRAL, 1041},
        {chain::TAKAMA, 5601},  {chain::WOLF, 5121},   {chain::CARTER, 5181},  {chain::MARIO, 1021},
        {chain::SKELETON, 5321}, {chain::HIGH, 1121},  {chain::BLACK, 1181}};
    std::map<std::string, int> listed;
    for (const auto& nt : all_tables())
        for (const auto& [m, id] : *nt.table()->ids) {
            ASSERT_TRUE(ids.count(m)) << nt.name << " lists " << m;
            EXPECT_EQ(id, ids.at(m)) << nt.name << ": " << m;
            ++listed[m];
        }
    EXPECT_EQ(listed[chain::MARIO], 1);  // Mario Basin: CENTRAL_CHAIN's ids only
    EXPECT_EQ(chain::central_chain()->ids->at(4).first, chain::MARIO);
}

TEST(ChainTables, TheIdsKeepTheirTableOrder) {
    const auto& central = *chain::central_chain()->ids;
    const std::vector<std::string> want = {chain::CENTRAL, chain::TAKAMA, chain::WOLF,
                                           chain::CARTER,  chain::MARIO,  chain::FERTILE};
    ASSERT_EQ(central.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(central[i].first, want[i]);
}

TEST(ChainTables, TheUnderwaterCircuitDiffersFromMarionSeasInTwoPointsOnly) {
    const auto c = chain::southern();
    const auto& marion = c->patrol_points.at(chain::MARION);
    const auto& under = c->patrol_points.at(chain::UNDERWATER);
    ASSERT_EQ(marion.size(), 18u);
    ASSERT_EQ(under.size(), 18u);
    std::vector<size_t> differ;
    for (size_t i = 0; i < marion.size(); ++i)
        if (!(marion[i] == under[i])) differ.push_back(i);
    EXPECT_EQ(differ, (std::vector<size_t>{0, 7}));
    EXPECT_EQ(under[0], (TilePos{40, 101}));
    EXPECT_EQ(under[7], (TilePos{30, 355}));
    EXPECT_EQ(marion[0], (TilePos{40, 95}));
    EXPECT_EQ(marion[7], (TilePos{40, 355}));
}

TEST(ChainTables, ThePrairieCircuitIsTheMarionSeaCircuitAndServesBothPrairieTables) {
    const auto& prairie = chain::prairie_plain_patrol();
    EXPECT_EQ(prairie, chain::southern()->patrol_points.at(chain::MARION));
    EXPECT_EQ(chain::central_chain()->patrol_points.at(chain::WOLF), prairie);
    EXPECT_EQ(chain::central_chain()->patrol_points.at(chain::CARTER), prairie);
    EXPECT_EQ(chain::carter_chain()->patrol_points.at(chain::CARTER), prairie);
    EXPECT_EQ(chain::southern()->patrol_points.at(chain::POLSON).size(), 16u);
    EXPECT_EQ(chain::southern()->patrol_points.at(chain::FINGER).size(), 17u);
}

TEST(ChainTables, CarterSpeciesAreCentralsEntryForEntry) {
    const auto& central = chain::central_chain()->monsters.at(chain::CARTER);
    EXPECT_EQ(chain::carter_chain()->monsters.at(chain::CARTER), central);
    ASSERT_EQ(central.size(), 5u);
    ASSERT_FALSE(central.empty());
    EXPECT_EQ(central.front(), "striped tiger");
}

TEST(ChainTables, TheCornerTestsSplitAtOneHundred) {
    struct Case {
        int x, y;
        bool reef;
    };
    for (const Case& k : {Case{100, 100, true}, Case{101, 100, false}, Case{100, 101, false}, Case{0, 0, true},
                          Case{50, 50, true}, Case{150, 50, false}, Case{300, 300, false}}) {
        EXPECT_EQ(chain::reef_cave_test(k.x, k.y), k.reef) << k.x << "," << k.y;
        EXPECT_EQ(chain::marion_sea_test(k.x, k.y), !k.reef) << k.x << "," << k.y;
    }
    const auto c = chain::southern();
    EXPECT_EQ(c->same_name.at(chain::REEF).spoken, chain::MARION);
    EXPECT_TRUE(c->same_name.at(chain::REEF).test(97, 5));  // Reef Cave's own exit tile
    EXPECT_FALSE(c->same_name.at(chain::MARION).test(97, 5));
    EXPECT_TRUE(c->same_name.at(chain::MARION).test(4, 397));  // Marion Sea's exit to Reef Cave
}

TEST(ChainTables, HubsAndRestockSetsByTable) {
    const auto sk = chain::skeleton_chain();
    EXPECT_EQ(sk->hubs, (std::vector<std::string>{chain::HIGH, chain::BLACK}));
    EXPECT_FALSE(sk->hub);
    EXPECT_TRUE(sk->restock->flat.empty());
    ASSERT_EQ(sk->restock->by_hub.size(), 2u);
    EXPECT_EQ(sk->restock->by_hub[1].first, chain::BLACK);
    EXPECT_EQ(sk->route(chain::BLACK, chain::SKELETON), (std::vector<std::string>{chain::BLACK, chain::SKELETON}));
    for (auto table : {chain::southern(), chain::carter_chain()}) {
        EXPECT_EQ(*table->hub, chain::FERTILE);
        ASSERT_EQ(table->restock->flat.size(), 9u);
        EXPECT_EQ(std::get<std::string>(table->restock->flat[5].second), "Apothecary Zoma");
    }
    EXPECT_EQ(chain::southern()->wall_aliases,
              (std::vector<std::pair<std::string, std::string>>{{chain::REEF, "5264 Marion Sea.wall"}}));
    EXPECT_EQ(chain::EXIT_APPROACH_TOL, 8);
}

TEST(ChainTables, ARouteLookupWithoutAnEntryIsAKeyError) {
    EXPECT_THROW((void)chain::southern()->route(chain::FERTILE, chain::SKELETON), KeyError);
    EXPECT_EQ(chain::southern()->route(chain::BLACK, chain::POLSON),
              (std::vector<std::string>{chain::FERTILE, chain::POLSON}));
}

}  // namespace
}  // namespace corvel::testing
