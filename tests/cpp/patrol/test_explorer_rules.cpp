// The map explorer's geometry: runs along a line (the bridge, the three-tile floor, the line's end),
// hop legs along a run, the entry end, the mop-up's spacing, and the unexplored pockets (the size
// floor, side neighbours only, centre and box, order, walls and avoided tiles, a whole-map pocket);
// and a walk over empty bounds that ends complete at once, with a sweep setting below 1 clamped.
// Over a small fake game (a leg walks tile by tile, the recorder learns each tile stood on): the stall
// clock, the serpentine order of a line's runs, and no leg walked off the region.
#include <gtest/gtest.h>

#include <set>

#include "hazard_fixture.h"
#include "patrol/explorer.h"
#include "patrol/explorer_rules.h"
#include "wall_recorder/wall_recorder.h"
#include "navigation/goposition.h"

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
    seams_.install(navigation::goposition_hook(), [&](int, int, std::optional<double>, double) { return ++legs, true; });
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
                         "COMPLETE after 1 passes: 0 walkable mapped \u2014 no tile was recorded; is the wall "
                         "recorder on for 'Nowhere'?",
                     }));
    // Nothing was recorded: the completion says so instead of a plain success.
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Map explorer started.", pt::NOTHING_RECORDED_SPOKEN}));
}

// A fake game behind the explorer's legs: a leg steps one tile a `tile_sec_` (on the manual clock)
// straight toward its target, over walls, and the real recorder learns every open tile stood on
// while the clock is before `learn_until_`.
class ExplorerGame : public HazardTest {
protected:
    void SetUp() override {
        HazardTest::SetUp();
        wall_recorder::detail::reset_for_tests();
        shared_state::set_current_map("Field");
        place(1, 1);
        wall_recorder::enable_wall_recording(std::string("Field"), false);
        seams_.install(navigation::goposition_hook(), [this](int tx, int ty, std::optional<double>, double) { return walk(tx, ty); });
        args_.region = "Field";
        args_.bounds = {1, 40, 1, 40};
        args_.on_off_map = [this] {
            ++recoveries_;
            shared_state::set_current_map("Field");
        };
    }
    void TearDown() override {
        wall_recorder::disable_wall_recording();
        wall_recorder::detail::reset_for_tests();
        shared_state::reset_position();
        HazardTest::TearDown();
    }
    static void place(int x, int y) {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
    }
    bool walk(int tx, int ty) {
        legs_.push_back({tx, ty});
        if (shared_state::current_map() != args_.region) ++off_region_legs_;
        TilePos p = shared_state::current_position();
        while (p.x != tx || p.y != ty) {
            p.x += (tx > p.x) - (tx < p.x);
            p.y += (ty > p.y) - (ty < p.y);
            clock_->advance(tile_sec_);
            place(p.x, p.y);
            if (!nav::is_wall(p.x, p.y) && clock::monotonic() < learn_until_) wall_recorder::record_walkable(p.x, p.y);
        }
        if (legs_.size() == leave_after_legs_) shared_state::set_current_map("Elsewhere");
        return true;
    }
    std::vector<std::string> explorer_lines() const {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.find("[explorer]") != std::string::npos) out.push_back(l.substr(l.find("]") + 3));
        return out;
    }
    bool logged(const std::string& part) const {
        for (const auto& l : explorer_lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    pt::ExplorerArgs args_;
    std::vector<TilePos> legs_;
    double tile_sec_ = 0.5;
    double learn_until_ = 1e18;
    std::size_t leave_after_legs_ = 0;
    int off_region_legs_ = 0;
    int recoveries_ = 0;
};

TEST_F(ExplorerGame, OnlyACycleThatEndsLongAfterItsLastNewTileStopsAsStuck) {
    // A cycle here takes minutes; the stall window is one minute. Learning throughout, the map is
    // done; learning only for the first 100 s, the cycle ends long after its last new tile.
    config::set("explorer_stall_min", std::string("1"));
    struct Case {
        const char* region;  // one each: the first run's learn file must not serve the second
        double learn_for;
        bool stuck;
    } cases[] = {{"Field", 1e12, false}, {"Fen", 100.0, true}};
    for (const auto& c : cases) {
        wall_recorder::detail::reset_for_tests();
        args_.region = c.region;
        shared_state::set_current_map(c.region);
        wall_recorder::enable_wall_recording(std::string(c.region), false);
        place(1, 1);
        const double start = clock::monotonic();
        learn_until_ = start + c.learn_for;
        pt::map_explorer(args_);
        EXPECT_GT(clock::monotonic() - start, 300.0) << c.region << ": the first cycle outlasts the stall window";
        ASSERT_FALSE(spoken().empty()) << c.learn_for;
        EXPECT_EQ(spoken().back(), c.stuck ? "Explorer made no progress for a while. Saving and stopping."
                                           : "Map exploration complete.")
            << c.learn_for;
        EXPECT_EQ(logged("STUCK: no new tiles for 1 min; saved"), c.stuck) << c.learn_for;
    }
}

TEST_F(ExplorerGame, EachNewLineTakesItsRunsInTheOtherOrder) {
    nav::walls().append({15, 24, 0, 41});  // a band wider than the bridge: two runs on every row
    pt::map_explorer(args_);
    ASSERT_GE(legs_.size(), 12u);
    const std::vector<TilePos> first_rows(legs_.begin(), legs_.begin() + 12);
    EXPECT_EQ(first_rows, (std::vector<TilePos>{{1, 1}, {14, 1}, {25, 1}, {40, 1},     // west run, then east
                                                 {40, 5}, {25, 5}, {14, 5}, {1, 5},     // east run back, then west
                                                 {1, 9}, {14, 9}, {25, 9}, {40, 9}}));  // and over again
}

TEST_F(ExplorerGame, ALegThatWouldStartOffTheRegionBringsTheCharacterBackInstead) {
    leave_after_legs_ = 3;  // the third leg ends on another map
    pt::map_explorer(args_);
    EXPECT_EQ(recoveries_, 1);
    EXPECT_EQ(off_region_legs_, 0) << "a leg was walked while off the region";
    // Legs (1, 1), (40, 1) and (40, 5) walked; the hop to (1, 5) gave way to the recovery, and the
    // next row starts at its near end.
    ASSERT_GE(legs_.size(), 4u);
    EXPECT_EQ(legs_[3], (TilePos{40, 9}));
}

}  // namespace
}  // namespace corvel::testing
