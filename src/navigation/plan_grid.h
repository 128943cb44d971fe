#pragma once
// The wall test of the planners as one flat bit per tile, kept up to date with the published wall model.
//
//   auto grid = plan_grid();                       // the current model's raster (cached)
//   if (grid->blocked(x, y)) continue;             // same answer as is_wall(x, y) for that model
//
// A model that differs from the raster's only by newly proven tiles (what a recording walk publishes
// on every step) updates those cells of the cached raster instead of rebuilding it: in place when no
// plan holds the raster any more, else on a copy, so a running plan keeps the raster it started with.
// Any other change (the wall list itself) builds the raster afresh.
//
// The raster covers the walls' bounding box clipped to the planners' coordinate range (0..1500); a
// tile outside it is answered by the model's own bucket index. One plan holds one grid, so it sees one
// wall model from its first test to its last even while the speech thread loads another map.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "navigation/page_memory.h"
#include "navigation/wall_list.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int PLAN_COORD_MAX = 1500;

class PlanGrid {
public:
    explicit PlanGrid(WallView view);

    bool blocked(int x, int y) const {
        const long long cx = static_cast<long long>(x) - x0_, cy = static_cast<long long>(y) - y0_;
        if (cx >= 0 && cy >= 0 && cx < w_ && cy < h_) {
            const std::size_t i = static_cast<std::size_t>(cy * w_ + cx);
            return (bits_[i >> 6] >> (i & 63)) & 1u;
        }
        return view_.is_wall(x, y);
    }
    // Tiles x .. x + 63 of row y as bits (bit k: tile x + k is blocked), for a row inside 0..1500: a tile
    // off the raster lies outside every wall rectangle there and reads as open.
    std::uint64_t row_window(long long x, long long y) const;
    // The bounding box of every wall rectangle of the model (wall_bbox()).
    const std::optional<WallBox>& bbox() const { return bbox_; }
    const WallView& view() const { return view_; }
    std::uint64_t generation() const { return view_.generation(); }
    std::size_t memory_bytes() const { return bits_.capacity() * sizeof(std::uint64_t); }

    // Copies the raster and view: the start of an update that a plan still holding this grid must not see.
    PlanGrid(const PlanGrid&) = default;
    // Whether `next` is this grid's model plus proven tiles only, so advance() may take it.
    bool can_advance_to(const WallView& next) const;
    // Opens the cells of the tiles `next` proved since this grid's model and takes `next` as its model.
    // Only for a grid nobody reads (plan_grid() calls it on its own cached copy).
    void advance(WallView next);

private:
    WallView view_;
    std::optional<WallBox> bbox_;
    long long x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
    // Bit (cy * w_ + cx): a bit, not a byte, so the raster of a 1500 x 1500 map is 281 kB and stays in cache.
    std::vector<std::uint64_t, PageAllocator<std::uint64_t>> bits_;

    void open(const TilePos& t);
};

// The grid of the current wall model; rebuilt when the model has changed since the last call.
std::shared_ptr<const PlanGrid> plan_grid();

}  // namespace corvel::navigation
