// The map explorer's geometry: runs along a line (the bridge, the three-tile floor, the line's end),
// hop legs along a run, the entry end, the mop-up's spacing, and the unexplored pockets (the size
// floor, side neighbours only, centre and box, order, walls and avoided tiles, a whole-map pocket);
// and a walk over empty bounds that ends complete at once, with a sweep setting below 1 clamped.
#include <gtest/gtest.h>

#include <set>

#include "actions/menu_hooks.h"
#include "hazard_fixture.h"
#include "patrol/explorer.h"
#include "patrol/explorer_rules.h"

namespace corvel::testing {
namespace {

using Runs = std::vector<pt::ExplorerRun>;

std::function<bool(int)> fresh_in(std::vector<std::pair<int, int>> ranges) {
    return [ranges](int v) {
        for (auto [a, b] : ranges)
            if (a <= v && v <= b) return true;
        return false;
    };
}

TEST(ExplorerRules, ALineSplitsIntoRunsOnlyAtGapsLongerThanTheBridge) {
    struct Case {
        int lo, hi;
        std::vector<std::pair<int, int>> fresh;
        Runs runs;
        const char* why;
    } cases[] = {
        {0, 40, {{5, 20}, {30, 40}}, {{5, 20}, {30, 40}}, "a gap of 9 splits"},
        {0, 40, {{5, 20}, {29, 40}}, {{5, 40}}, "a gap of 8 is walked through"},
        {0, 40, {{7, 8}}, {}, "two tiles are no run"},
        {0, 40, {{7, 9}}, {{7, 9}}, "three tiles are"},
        {0, 35, {{10, 30}}, {{10, 35}}, "a run open at the end closes at the line's end"},
        {0, 40, {{0, 1}, {12, 12}}, {}, "short runs dropped either side of a split"},
        {5, 4, {{0, 10}}, {}, "an empty line"},
    };
    for (const auto& c : cases) EXPECT_EQ(pt::line_runs(c.lo, c.hi, fresh_in(c.fresh)), c.runs) << c.why;
}

TEST(ExplorerRules, ARunIsWalkedInHopsEndingOnItsFarEnd) {
    struct Case {
        int from, to, hop;
        std::vector<int> legs;
    } cases[] = {
        {10, 100, 40, {50, 90, 100}},
        {100, 10, 40, {60, 20, 10}},
        {10, 12, 40, {12}},
        {10, 10, 40, {}},
        {0, 3, 1, {1, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(pt::hop_targets(c.from, c.to, c.hop), c.legs) << c.from << "->" << c.to;
}

TEST(ExplorerRules, ARunIsEnteredFromItsHighEndOnlyWhenStrictlyNearer) {
    EXPECT_FALSE(pt::enter_from_high(15, 10, 20)) << "equally far: the low end";
    EXPECT_TRUE(pt::enter_from_high(16, 10, 20));
    EXPECT_FALSE(pt::enter_from_high(0, 10, 20));
    EXPECT_TRUE(pt::enter_from_high(99, 10, 20));
}

TEST(ExplorerRules, TheMopUpSpacingIsHalfTheStepAndAtLeastTwo) {
    const std::pair<int, int> cases[] = {{1, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {10, 5}};
    for (auto [step, fine] : cases) EXPECT_EQ(pt::mop_spacing(step), fine) << step;
}

pt::TileHashSet tiles_of(const std::vector<TilePos>& v) { return pt::TileHashSet(v.begin(), v.end()); }

// A bounds-wide grid where everything is explored except the listed tiles.
pt::TileHashSet explored_except(const TileRect& b, const std::set<std::pair<int, int>>& unknown) {
    pt::TileHashSet out;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
            if (!unknown.count({x, y})) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> block(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.insert({x, y});
    return out;
}

auto no_wall = [](int, int) { return false; };

TEST(ExplorerRules, PocketsBelowTheFloorAreNotReported) {
    const TileRect b{0, 39, 0, 39};
    auto unknown = block(2, 7, 2, 5);  // 24 tiles
    auto u25 = block(20, 24, 20, 24);  // 25 tiles
    unknown.insert(u25.begin(), u25.end());
    const auto pockets = pt::unknown_clusters(b, explored_except(b, unknown), {}, no_wall, 25);
    ASSERT_EQ(pockets.size(), 1u);
    EXPECT_EQ(pockets[0], (pt::PocketCluster{25, {22, 22}, {20, 24, 20, 24}}));
}

TEST(ExplorerRules, APocketIsJoinedThroughSidesOnlyAndDescribedByItsCentreAndBox) {
    const TileRect b{0, 9, 0, 9};
    const auto corner = pt::unknown_clusters(b, explored_except(b, {{3, 3}, {4, 4}}), {}, no_wall, 1);
    EXPECT_EQ(corner.size(), 2u) << "tiles touching at a corner are two pockets";
    const auto three = pt::unknown_clusters(b, explored_except(b, {{1, 5}, {2, 5}, {2, 6}}), {}, no_wall, 3);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0], (pt::PocketCluster{3, {1, 5}, {1, 2, 5, 6}}));
}

TEST(ExplorerRules, PocketsComeLargestFirstThenByTheLargerCentre) {
    const TileRect b{0, 59, 0, 29};
    auto unknown = block(1, 6, 1, 5);  // 30, centre (3, 3)
    for (auto t : block(20, 29, 1, 8)) unknown.insert(t);  // 80
    for (auto t : block(40, 45, 1, 5)) unknown.insert(t);  // 30, centre (42, 3)
    const auto pockets = pt::unknown_clusters(b, explored_except(b, unknown), {}, no_wall, 25);
    ASSERT_EQ(pockets.size(), 3u);
    EXPECT_EQ(pockets[0].size, 80);
    EXPECT_EQ(pockets[1].centre, (TilePos{42, 3}));
    EXPECT_EQ(pockets[2].centre, (TilePos{3, 3}));
}

TEST(ExplorerRules, WallsAndAvoidedTilesAreNoPartOfAPocket) {
    const TileRect b{0, 9, 0, 9};
    // Nothing explored: a wall column at x = 5 and an avoided column at x = 8 cut the map in three.
    auto wall = [](int x, int) { return x == 5; };
    pt::TileHashSet avoid;
    for (int y = 0; y <= 9; ++y) avoid.insert({8, y});
    const auto pockets = pt::unknown_clusters(b, {}, avoid, wall, 1);
    ASSERT_EQ(pockets.size(), 3u);
    EXPECT_EQ(pockets[0], (pt::PocketCluster{50, {2, 4}, {0, 4, 0, 9}}));
    EXPECT_EQ(pockets[1], (pt::PocketCluster{20, {6, 4}, {6, 7, 0, 9}}));
    EXPECT_EQ(pockets[2], (pt::PocketCluster{10, {9, 4}, {9, 9, 0, 9}}));
}

TEST(ExplorerRules, AWholeMapPocketNeedsNoRecursion) {
    const TileRect b{0, 400, 0, 400};
    const auto pockets = pt::unknown_clusters(b, tiles_of({{200, 200}}), {}, no_wall, 25);
    ASSERT_EQ(pockets.size(), 1u);
    EXPECT_EQ(pockets[0].size, 401LL * 401 - 1);
    EXPECT_EQ(pockets[0].box, b);
}

class ExplorerWalk : public HazardTest {};

TEST_F(ExplorerWalk, EmptyBoundsEndCompleteAfterOneCycleAndASweepSettingBelowOneIsClamped) {
    config::set("explorer_sweep_step", std::string("0"));
    config::set("explorer_hop", std::string("-3"));
    int legs = 0;
    seams_.install(actions::goposition_hook(), [&](int, int, double) { return ++legs, true; });
    pt::ExplorerArgs args;
    args.region = "Nowhere";
    args.bounds = {10, 5, 10, 5};
    pt::map_explorer(args);
    EXPECT_EQ(legs, 0);
    std::vector<std::string> lines;
    for (const auto& l : file_lines())
        if (l.find("[explorer]") != std::string::npos) lines.push_back(l.substr(l.find("]") + 3));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "explorer_sweep_step=0 is below 1; using 1",
                         "explorer_hop=-3 is below 1; using 1",
                         "start region='Nowhere' bounds=(10, 5, 10, 5) mount=False step=1 hop=1",
                         "pass 1 done: +0 tiles this pass, 0 walkable total",
                         "mop-up recovered 0 tiles",
                         "COMPLETE after 1 passes: 0 walkable mapped",
                     }));
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Map explorer started.", "Map exploration complete."}));
}

}  // namespace
}  // namespace corvel::testing
