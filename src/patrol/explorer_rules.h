#pragma once
// The map explorer's geometry, free of the game: the runs of fresh tiles along one sweep line, the
// hop targets along a run, which end of a run to enter, and the unexplored pockets of a rectangle
// with the mop-up's finer row spacing.
//
//   auto runs = line_runs(0, 40, [&](int v) { return fresh(v, y); });   // (5, 20), (30, 40)
//   auto legs = hop_targets(10, 100, 40);                              // 50, 90, 100
//   auto pockets = unknown_clusters(bounds, explored, avoid, is_wall, 25);
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// Non-fresh tiles a run walks through before it splits, and the shortest run worth walking.
inline constexpr int EXPLORER_BRIDGE = 8;
inline constexpr int EXPLORER_MIN_RUN = 3;

// The tiles a to b (a <= b) of one line.
struct ExplorerRun {
    int a = 0;
    int b = 0;
    bool operator==(const ExplorerRun&) const = default;
};

// One scan from lo to hi: a run opens at a fresh tile and closes at its last fresh tile once more
// than `bridge` tiles in a row are not fresh; a run still open at the end closes at hi. Only runs of
// at least three tiles, in increasing order.
std::vector<ExplorerRun> line_runs(int lo, int hi, const std::function<bool(int v)>& fresh,
                                   int bridge = EXPLORER_BRIDGE);

// The hop legs of a run entered at `from` and walked to `to`: every `hop` tiles toward `to`, the
// last one on `to` itself. The travel leg to `from` is not among them.
std::vector<int> hop_targets(int from, int to, int hop);

// A run is entered from its high end only when the character is strictly nearer to it.
bool enter_from_high(int cur, int a, int b);

// The mop-up's row spacing inside a pocket: half the sweep step, at least 2.
int mop_spacing(int step);

// One unexplored pocket: its tile count, centre (the coordinates' sums floor-divided by the count)
// and bounding box.
struct PocketCluster {
    long long size = 0;
    TilePos centre;
    TileRect box;
    bool operator==(const PocketCluster&) const = default;
};

using TileHashSet = std::unordered_set<TilePos, TilePosHash>;

// The pockets of fresh tiles (not explored, not a wall, not avoided) inside bounds, joined through
// their four side neighbours, with at least min_size tiles; largest first, then by larger centre x,
// centre y and box. One flat grid over the bounds and an explicit stack: no recursion, however big.
std::vector<PocketCluster> unknown_clusters(const TileRect& bounds, const TileHashSet& explored,
                                            const TileHashSet& avoid, const std::function<bool(int x, int y)>& is_wall,
                                            long long min_size);

}  // namespace corvel::patrol
