// The compact bucket index and the membership table of a wall set, checked against the plain rule
// (a tile is a wall when some rectangle of the list contains it) on sets of every shape the index
// stores differently: sparse buckets of cut rectangles, dense buckets of row bits, rectangles too
// wide to list, far-flung buckets kept by key, negative coordinates.
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include "nav_fixture.h"
#include "navigation/plan_grid.h"

namespace corvel::testing {
namespace {

using nav::WallRect;

struct Window {
    int x0, x1, y0, y1;
};

bool plain_hit(const std::vector<WallRect>& rects, int x, int y) {
    for (const WallRect& r : rects)
        if (r.contains(x, y)) return true;
    return false;
}

std::vector<WallRect> random_rects(std::mt19937& rng, int n, Window w, int max_w, int max_h) {
    std::uniform_int_distribution<int> px(w.x0, w.x1), py(w.y0, w.y1), dw(0, max_w - 1), dh(0, max_h - 1);
    std::vector<WallRect> out;
    for (int i = 0; i < n; ++i) {
        const int x = px(rng), y = py(rng);
        out.push_back({x, x + dw(rng), y, y + dh(rng)});
    }
    return out;
}

// Runs along x on every other row, like a maze file: buckets of hundreds of rectangles.
std::vector<WallRect> maze_rows(int side) {
    std::vector<WallRect> out;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(0, 3), gap(1, 3);
    for (int y = 0; y < side; y += 2)
        for (int x = 0; x < side;) {
            const int l = len(rng);
            out.push_back({x, std::min(side - 1, x + l), y, y});
            x += l + 1 + gap(rng);
        }
    return out;
}

struct Shape {
    const char* name;
    std::vector<WallRect> rects;
    Window probe;
};

std::vector<Shape> shapes() {
    std::mt19937 rng(2024);
    std::vector<Shape> out;
    out.push_back({"sparse small rectangles", random_rects(rng, 40, {0, 200, 0, 200}, 5, 3), {-3, 210, -3, 210}});
    out.push_back({"dense overlapping rectangles", random_rects(rng, 3000, {0, 150, 0, 150}, 13, 4), {-2, 170, -2, 160}});
    out.push_back({"maze rows", maze_rows(160), {-2, 165, -2, 165}});
    out.push_back({"negative coordinates across bucket edges",
                   random_rects(rng, 600, {-100, 40, -100, 40}, 40, 40),
                   {-110, 90, -110, 90}});
    // Two clusters far apart: the buckets' box is mostly empty, so the slots are kept by key.
    auto far = random_rects(rng, 200, {0, 60, 0, 60}, 6, 6);
    for (const WallRect& r : random_rects(rng, 200, {900'000, 900'060, -400'000, -399'940}, 6, 6)) far.push_back(r);
    out.push_back({"far-flung clusters", far, {-2, 70, -2, 70}});
    std::vector<WallRect> wide = random_rects(rng, 300, {0, 100, 0, 100}, 8, 8);
    wide.push_back({-5'000'000, 5'000'000, 40, 41});  // listed on its own
    wide.push_back({50, 40, 10, 20});                 // reversed: covers nothing
    out.push_back({"a wide rectangle among small ones", wide, {-3, 110, -3, 110}});
    return out;
}

TEST(WallIndex, AnswersEveryTileAsThePlainRuleDoes) {
    for (const Shape& s : shapes()) {
        const auto idx = nav::WallIndex::build(s.rects);
        for (int y = s.probe.y0; y <= s.probe.y1; ++y)
            for (int x = s.probe.x0; x <= s.probe.x1; ++x)
                ASSERT_EQ(idx.hit(x, y), plain_hit(s.rects, x, y)) << s.name << " at " << x << ", " << y;
    }
}

TEST(WallIndex, FarClusterAnswersToo) {
    ASSERT_GE(shapes().size(), 5u);
    const Shape s = shapes()[4];
    const auto idx = nav::WallIndex::build(s.rects);
    for (int y = -400'003; y <= -399'930; ++y)
        for (int x = 899'997; x <= 900'070; ++x)
            ASSERT_EQ(idx.hit(x, y), plain_hit(s.rects, x, y)) << x << ", " << y;
}

TEST(WallIndex, ListsEveryBucketsWholeRectanglesInListOrder) {
    const std::vector<WallRect> rects = {{10, 40, 5, 5}, {0, 1, 0, 1}, {31, 33, 30, 34}, {-1, -1, -1, -1}};
    const auto idx = nav::WallIndex::build(rects);
    using Listing = std::vector<std::pair<std::pair<int, int>, std::vector<WallRect>>>;
    EXPECT_EQ(idx.buckets(), (Listing{{{-1, -1}, {{-1, -1, -1, -1}}},
                                      {{0, 0}, {{10, 40, 5, 5}, {0, 1, 0, 1}, {31, 33, 30, 34}}},
                                      {{0, 1}, {{31, 33, 30, 34}}},
                                      {{1, 0}, {{10, 40, 5, 5}, {31, 33, 30, 34}}},
                                      {{1, 1}, {{31, 33, 30, 34}}}}));
    EXPECT_EQ(idx.bucket(1, 0), (std::vector<WallRect>{{10, 40, 5, 5}, {31, 33, 30, 34}}));
    EXPECT_EQ(idx.bucket_count(), 5u);
}

TEST(WallIndex, StaysSmallBesideTheRectanglesOfADenseMap) {
    // The list itself is 16 bytes a rectangle; the index must not be another copy of it.
    const std::vector<WallRect> rects = maze_rows(1000);
    const auto idx = nav::WallIndex::build(rects);
    EXPECT_LT(idx.memory_bytes() * 8, rects.size() * sizeof(WallRect)) << rects.size() << " rectangles";
    // Few rectangles a bucket: no more than a word each, plus the slots.
    std::mt19937 rng(5);
    const auto sparse = random_rects(rng, 500, {0, 1000, 0, 1000}, 3, 3);
    EXPECT_LE(nav::WallIndex::build(sparse).memory_bytes(), sparse.size() * sizeof(WallRect) + 1000 * 8);
}

class WallMembersTest : public NavTest {};

TEST_F(WallMembersTest, HoldsExactlyTheListedRectangles) {
    std::mt19937 rng(11);
    std::vector<WallRect> rects = random_rects(rng, 5000, {-500, 500, -500, 500}, 10, 10);
    ASSERT_GE(rects.size(), 18u);
    rects.push_back(rects[17]);  // a duplicate
    nav::walls().extend(rects);
    const auto set = nav::walls().snapshot();
    for (const WallRect& r : rects) ASSERT_TRUE(set->holds(r)) << r;
    const std::unordered_set<WallRect, nav::WallRectHash> listed(rects.begin(), rects.end());
    int absent = 0;
    for (const WallRect& r : rects)
        for (const WallRect& near : {WallRect{r.x1 + 1, r.x2, r.y1, r.y2}, WallRect{r.x1, r.x2 + 1, r.y1, r.y2},
                                     WallRect{r.x1, r.x2, r.y1 - 1, r.y2}, WallRect{r.x1, r.x2, r.y1, r.y2 + 1}}) {
            if (listed.count(near)) continue;
            ASSERT_FALSE(set->holds(near)) << near;
            ++absent;
        }
    EXPECT_GT(absent, 10000);
    EXPECT_FALSE(nav::WallSet().holds({0, 0, 0, 0}));
}

TEST_F(WallMembersTest, TheRasterOfADenseMapMatchesTheWallTestAcrossWordEdges) {
    // Rows of odd width, so raster rows start in the middle of a 64-bit word.
    const std::vector<WallRect> rects = maze_rows(157);
    nav::walls().extend(rects);
    const std::vector<nav::TilePos> proven = {{0, 0}, {63, 2}, {64, 4}, {156, 156}};
    nav::note_proven_walkable_tiles(proven);
    const auto grid = nav::plan_grid();
    for (int y = -2; y <= 160; ++y)
        for (int x = -2; x <= 160; ++x) ASSERT_EQ(grid->blocked(x, y), nav::is_wall(x, y)) << x << ", " << y;
    EXPECT_LT(grid->memory_bytes(), 157u * 157u / 4);
}

}  // namespace
}  // namespace corvel::testing
