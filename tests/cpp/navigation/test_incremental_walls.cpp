// The wall model's incremental paths against brute-force oracles: proven sets that share one growing
// store, rectangle membership through the hash set, the live walls' batch, the raster updated for the
// tiles that changed, and readers on another thread that never see a set half-made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <random>
#include <set>
#include <thread>

#include "nav_fixture.h"
#include "navigation/live_walls.h"
#include "navigation/plan_grid.h"
#include "navigation/proven_set.h"

namespace corvel::testing {
namespace {

using Oracle = std::set<std::pair<int, int>>;

Oracle as_oracle(const nav::ProvenSet& s) {
    Oracle out;
    s.for_each([&](const nav::TilePos& t) { EXPECT_TRUE(out.insert({t.x, t.y}).second) << "listed twice: " << t; });
    // Range-for walks the same tiles in the same order.
    std::vector<nav::TilePos> walked(s.begin(), s.end());
    EXPECT_EQ(walked, s.tiles());
    return out;
}

// Every tile of a window that crosses block, page and sign boundaries answers as the oracle does.
void expect_same(const nav::ProvenSet& s, const Oracle& o, const std::string& what) {
    EXPECT_EQ(s.size(), o.size()) << what;
    EXPECT_EQ(as_oracle(s), o) << what;
    for (int x = -20; x <= 20; ++x)
        for (int y = -20; y <= 20; ++y)
            ASSERT_EQ(s.count({x, y}) != 0, o.count({x, y}) != 0) << what << " at " << x << ", " << y;
    for (const auto& [x, y] : o) ASSERT_EQ(s.count({x, y}), 1u) << what;
}

TEST(ProvenSetTest, EverySetKeepsAnsweringForItsOwnTilesWhileNewerOnesGrow) {
    std::mt19937 rng(5);
    // Tiles near the origin (both signs, several blocks) and a few far away (other pages, extreme values).
    auto tile = [&]() -> nav::TilePos {
        if (rng() % 10 == 0) {
            static const int far[] = {INT_MIN, INT_MAX, -70000, 70000, 255, 256, -256, -257};
            return {far[rng() % 8], far[rng() % 8]};
        }
        return {static_cast<int>(rng() % 41) - 20, static_cast<int>(rng() % 41) - 20};
    };
    std::vector<std::pair<std::shared_ptr<const nav::ProvenSet>, Oracle>> history;
    history.push_back({std::make_shared<const nav::ProvenSet>(), {}});
    for (int step = 0; step < 400; ++step) {
        // Mostly the newest set grows (in place); sometimes an older one branches or a tile goes.
        const std::size_t from = rng() % 5 == 0 ? rng() % history.size() : history.size() - 1;
        auto [base, oracle] = history[from];
        std::shared_ptr<const nav::ProvenSet> next;
        if (rng() % 8 == 0 && !oracle.empty()) {
            auto it = oracle.begin();
            std::advance(it, static_cast<long>(rng() % oracle.size()));
            const nav::TilePos gone{it->first, it->second};
            oracle.erase(it);
            next = base->without(gone);
        } else {
            std::vector<nav::TilePos> more(1 + rng() % 6);
            for (auto& t : more) t = tile();
            if (rng() % 4 == 0 && !oracle.empty()) more.push_back({oracle.begin()->first, oracle.begin()->second});
            for (const auto& t : more) oracle.insert({t.x, t.y});
            next = base->with(more);
            if (next->extends(*base)) {
                // What the raster update reads: exactly the tiles the newer set added.
                Oracle added;
                next->for_each_since(base->size(), [&](const nav::TilePos& t) { added.insert({t.x, t.y}); });
                Oracle expect;
                std::set_difference(oracle.begin(), oracle.end(), history[from].second.begin(),
                                    history[from].second.end(), std::inserter(expect, expect.end()));
                ASSERT_EQ(added, expect) << "step " << step;
            }
        }
        expect_same(*next, oracle, "step " + std::to_string(step));
        history.push_back({next, oracle});
    }
    for (std::size_t i = 0; i < history.size(); ++i)
        expect_same(*history[i].first, history[i].second, "set " + std::to_string(i) + " at the end");
}

TEST(ProvenSetTest, ExtendsOnlyAnOlderSetOfTheSameStore) {
    auto a = std::make_shared<const nav::ProvenSet>();
    auto b = a->with(std::vector<nav::TilePos>{{1, 1}});
    auto c = b->with(std::vector<nav::TilePos>{{2, 2}});
    EXPECT_TRUE(c->extends(*b));
    EXPECT_TRUE(c->extends(*a));
    EXPECT_TRUE(c->extends(*c));
    EXPECT_FALSE(b->extends(*c));
    auto branch = b->with(std::vector<nav::TilePos>{{3, 3}});  // b is no longer its store's newest set
    EXPECT_FALSE(branch->extends(*b));
    EXPECT_EQ(branch->count({2, 2}), 0u);
    EXPECT_EQ(c->count({3, 3}), 0u);
    EXPECT_FALSE(c->without({1, 1})->extends(*c));
    EXPECT_EQ(nav::ProvenSet::of(std::vector<nav::TilePos>{{4, 4}, {4, 4}})->size(), 1u);
}

class IncrementalWallTest : public NavTest {};

TEST_F(IncrementalWallTest, MembershipMatchesAScanAfterEveryChange) {
    std::mt19937 rng(9);
    auto rect = [&]() -> nav::WallRect {
        const int x = static_cast<int>(rng() % 12), y = static_cast<int>(rng() % 12);
        return rng() % 2 ? nav::WallRect{x, x, y, y} : nav::WallRect{x, x + static_cast<int>(rng() % 3), y, y + 1};
    };
    std::vector<nav::WallRect> oracle;
    for (int step = 0; step < 300; ++step) {
        const unsigned op = rng() % 6;
        if (op == 0) {
            const auto r = rect();
            nav::walls().append(r);
            oracle.push_back(r);
        } else if (op == 1 && !oracle.empty()) {
            const auto r = oracle[rng() % oracle.size()];
            nav::walls().remove(r);
            oracle.erase(std::find(oracle.begin(), oracle.end(), r));
        } else if (op == 2) {
            std::vector<nav::WallRect> batch = {rect(), rect(), rect()};
            nav::lay_live_walls(batch);
            for (const auto& r : batch)
                if (std::find(oracle.begin(), oracle.end(), r) == oracle.end()) oracle.push_back(r);
        } else if (op == 3) {
            std::vector<nav::TilePos> tiles = {{static_cast<int>(rng() % 12), static_cast<int>(rng() % 12)},
                                               {static_cast<int>(rng() % 12), static_cast<int>(rng() % 12)}};
            nav::clear_live_walls(tiles);
            for (const auto& t : tiles) {
                auto it = std::find(oracle.begin(), oracle.end(), nav::WallRect{t.x, t.x, t.y, t.y});
                if (it != oracle.end()) oracle.erase(it);
            }
            for (const auto& t : tiles) EXPECT_FALSE(nav::is_wall(t.x, t.y)) << "step " << step << " " << t;
        } else if (op == 4 && rng() % 10 == 0) {
            nav::walls().clear();
            oracle.clear();
        } else {
            // A query between changes builds the membership set of the current list.
            (void)nav::walls().contains(rect());
        }
        ASSERT_EQ(walls(), oracle) << "step " << step;
        for (int i = 0; i < 20; ++i) {
            const auto r = rect();
            ASSERT_EQ(nav::walls().contains(r), std::find(oracle.begin(), oracle.end(), r) != oracle.end())
                << "step " << step << " " << r;
        }
    }
}

TEST_F(IncrementalWallTest, AStepOfManyTilesIsAtMostTwoPublishedChanges) {
    nav::walls().extend({{0, 20, 0, 20}, {5, 5, 5, 5}});
    std::vector<nav::TilePos> step = {{5, 5}, {6, 5}, {7, 5}, {4, 5}, {3, 5}, {5, 6}, {5, 7}, {5, 4}, {5, 3}};
    const auto before = nav::wall_view().generation();
    nav::clear_live_walls(step);
    EXPECT_LE(nav::wall_view().generation() - before, 2u);
    EXPECT_FALSE(nav::walls().contains({5, 5, 5, 5}));
    for (const auto& t : step) EXPECT_FALSE(nav::is_wall(t.x, t.y)) << t;
    EXPECT_TRUE(nav::is_wall(8, 5));
    // Nothing left to do: nothing is published.
    const auto after = nav::wall_view().generation();
    nav::clear_live_walls(step);
    EXPECT_EQ(nav::wall_view().generation(), after);
}

void expect_grid_matches_its_view(const nav::PlanGrid& g, const std::string& what) {
    for (int x = -2; x <= 42; ++x)
        for (int y = -2; y <= 42; ++y)
            ASSERT_EQ(g.blocked(x, y), g.view().is_wall(x, y)) << what << " at " << x << ", " << y;
}

TEST_F(IncrementalWallTest, TheRasterFollowsProvenTilesAndAHeldRasterKeepsItsModel) {
    nav::walls().extend({{0, 40, 0, 40}});
    auto first = nav::plan_grid();
    expect_grid_matches_its_view(*first, "first");
    // A plan still holds `first`: the update goes to a copy.
    nav::note_proven_walkable(3, 4);
    auto second = nav::plan_grid();
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->blocked(3, 4));
    EXPECT_FALSE(second->blocked(3, 4));
    expect_grid_matches_its_view(*first, "held");
    expect_grid_matches_its_view(*second, "copy");
    // Nobody holds it any more: the cached raster changes in place, tile by tile.
    first.reset();
    const nav::PlanGrid* raw = second.get();
    second.reset();
    std::vector<nav::TilePos> many;
    for (int i = 0; i < 30; ++i) many.push_back({i, 40 - i});
    nav::note_proven_walkable_tiles(many);
    nav::note_proven_walkable(-1, 5);  // outside the raster: answered by the model
    auto third = nav::plan_grid();
    EXPECT_EQ(third.get(), raw);
    expect_grid_matches_its_view(*third, "in place");
    for (const auto& t : many) EXPECT_FALSE(third->blocked(t.x, t.y)) << t;
    // A change of the wall list itself rebuilds, with every proven tile still open.
    nav::walls().append({50, 50, 50, 50});
    auto fourth = nav::plan_grid();
    expect_grid_matches_its_view(*fourth, "rebuilt");
    EXPECT_FALSE(fourth->blocked(3, 4));
    // Taking a tile out is no growth: rebuilt too, and the tile is a wall again.
    fourth.reset();
    third.reset();
    nav::discard_proven_walkable(3, 4);
    auto fifth = nav::plan_grid();
    EXPECT_TRUE(fifth->blocked(3, 4));
    expect_grid_matches_its_view(*fifth, "after discard");
}

TEST_F(IncrementalWallTest, AReaderNeverSeesAHalfMadeProvenSet) {
    nav::walls().extend({{0, 1100, 0, 1100}});
    constexpr int kTiles = 3000;
    auto tile = [](int i) { return nav::TilePos{(i * 37) % 1000, (i * 91) % 1000 + i / 1000}; };
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        std::mt19937 rng(3);
        while (!done.load()) {
            nav::WallView v = nav::wall_view();
            const nav::ProvenSet& p = v.proven();
            const int n = static_cast<int>(p.size());
            // The set is a prefix of the writer's order: every earlier tile in, the next one out.
            bool ok = n == 0 || (p.count(tile(n - 1)) && p.count(tile(0)) && p.count(tile(static_cast<int>(rng() % n))));
            if (n < kTiles && p.count(tile(n))) ok = false;
            if (n > 0 && v.is_wall(tile(n - 1).x, tile(n - 1).y)) ok = false;
            // The raster of a model agrees with that model.
            auto g = nav::plan_grid();
            const int gn = static_cast<int>(g->view().proven().size());
            if (gn > 0 && g->blocked(tile(gn - 1).x, tile(gn - 1).y)) ok = false;
            if (gn < kTiles && !g->blocked(tile(gn).x, tile(gn).y)) ok = false;
            if (p.size() != static_cast<std::size_t>(n)) ok = false;  // a held set never moves
            if (!ok) ++torn;
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < kTiles;) {
        if (i % 7 == 0 && i + 5 <= kTiles) {
            std::vector<nav::TilePos> batch;
            for (int j = 0; j < 5; ++j) batch.push_back(tile(i + j));
            nav::note_proven_walkable_tiles(batch);
            i += 5;
        } else {
            nav::note_proven_walkable(tile(i).x, tile(i).y);
            ++i;
        }
        if (i % 100 == 0) (void)nav::plan_grid();  // the writer's own plans update the raster too
    }
    while (reads.load() < 200) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(nav::proven_walkable().size(), static_cast<std::size_t>(kTiles));
}

}  // namespace
}  // namespace corvel::testing
