// Heat buckets in first-added order, and the greedy circuit over the hottest of them.
#include <gtest/gtest.h>

#include <vector>

#include "patrol/hot_buckets.h"
#include "patrol/hot_circuit.h"
#include "patrol_print.h"

namespace corvel::patrol {

inline void PrintTo(const Bucket& b, std::ostream* os) { *os << "(" << b.bx << ", " << b.by << ")"; }

namespace {

using Route = std::vector<TilePos>;

HotspotMap map_of(const std::vector<HotspotMap::Entry>& entries) {
    HotspotMap m;
    for (const auto& [b, n] : entries) m.set(b, n);
    return m;
}

TEST(HotBuckets, TilesFallInFlooredBuckets) {
    struct Case {
        long long x, y;
        Bucket b;
    };
    const std::vector<Case> cases = {
        {0, 0, {0, 0}}, {19, 19, {0, 0}}, {20, 0, {1, 0}}, {39, 40, {1, 2}},
        {-1, 5, {-1, 0}}, {-20, -21, {-1, -2}}, {-19, 0, {-1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(bucket_of(c.x, c.y), c.b) << c.x << "," << c.y;
    EXPECT_EQ(bucket_centre({2, -1}), (TilePos{50, -10}));
}

TEST(HotBuckets, KeepFirstAddedOrderWhateverTheCounts) {
    HotspotMap m;
    m.add({5, 5});
    m.add({0, 0}, 3);
    m.add({5, 5});
    m.set({9, 9}, 7);
    m.set({0, 0}, 1);  // a repeated key replaces the count and keeps its place
    EXPECT_EQ(m.entries(), (std::vector<HotspotMap::Entry>{{{5, 5}, 2}, {{0, 0}, 1}, {{9, 9}, 7}}));
    EXPECT_EQ(m.total(), 10);
    EXPECT_EQ(m.count({9, 9}), 7);
    EXPECT_EQ(m.count({1, 1}), 0);
    EXPECT_FALSE(m.contains({1, 1}));
}

TEST(HotspotCircuit, HottestBucketsChainedFromTheStart) {
    struct Case {
        const char* name;
        std::vector<HotspotMap::Entry> hot;
        TilePos start;
        int k;
        Route expected;
    };
    const std::vector<HotspotMap::Entry> example = {{{0, 0}, 5}, {{5, 5}, 9}, {{1, 0}, 9}};
    const std::vector<Case> cases = {
        {"empty map", {}, {0, 0}, 4, {}},
        // (5,5) and (1,0) tie on 9 and keep map order; (30,10) is 40 away, (110,110) 220.
        {"equal counts kept in map order, then nearest first", example, {0, 0}, 2, {{30, 10}, {110, 110}}},
        {"k 0 keeps only the hottest", example, {0, 0}, 0, {{110, 110}}},
        {"negative k keeps only the hottest", example, {500, 500}, -3, {{110, 110}}},
        {"k beyond the bucket count keeps all", example, {0, 0}, 10, {{10, 10}, {30, 10}, {110, 110}}},
        // (10,10) and (30,10) both 10 from (20,10): the hotter, first in heat order, goes first.
        {"equal distances go to the first in heat order", {{{0, 0}, 4}, {{1, 0}, 3}}, {20, 10}, 2, {{10, 10}, {30, 10}}},
        {"equal distances and equal heat go to map order", {{{1, 0}, 3}, {{0, 0}, 3}}, {20, 10}, 2, {{30, 10}, {10, 10}}},
        {"a centre on the start comes first, the start never", {{{3, 3}, 1}, {{0, 0}, 2}}, {70, 70}, 2, {{70, 70}, {10, 10}}},
        {"negative buckets give their own centres", {{{-1, -1}, 2}}, {0, 0}, 1, {{-10, -10}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotspot_circuit(map_of(c.hot), c.start, c.k), c.expected) << c.name;
    }
}

TEST(HotspotCircuit, ChainsGreedilyNotInHeatOrder) {
    // Heat order (0,0), (4,0), (1,0): from (0,0)'s side the chain walks outwards instead of zigzagging.
    const HotspotMap hot = map_of({{{0, 0}, 9}, {{4, 0}, 8}, {{1, 0}, 7}});
    EXPECT_EQ(hotspot_circuit(hot, {0, 0}, 3), (Route{{10, 10}, {30, 10}, {90, 10}}));
}

}  // namespace
}  // namespace corvel::patrol
