#pragma once
// The wall test of the planners as one flat byte per tile, built once per published wall model.
//
//   auto grid = plan_grid();                       // the current model's raster (cached)
//   if (grid->blocked(x, y)) continue;             // same answer as is_wall(x, y) for that model
//
// The raster covers the walls' bounding box clipped to the planners' coordinate range (0..1500); a
// tile outside it is answered by the model's own bucket index. One plan holds one grid, so it sees one
// wall model from its first test to its last even while the speech thread loads another map.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "navigation/wall_list.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int PLAN_COORD_MAX = 1500;

class PlanGrid {
public:
    explicit PlanGrid(WallView view);

    bool blocked(int x, int y) const {
        const long long cx = static_cast<long long>(x) - x0_, cy = static_cast<long long>(y) - y0_;
        if (cx >= 0 && cy >= 0 && cx < w_ && cy < h_) return cells_[static_cast<std::size_t>(cy * w_ + cx)] != 0;
        return view_.is_wall(x, y);
    }
    // The bounding box of every wall rectangle of the model (wall_bbox()).
    const std::optional<WallBox>& bbox() const { return bbox_; }
    const WallView& view() const { return view_; }
    std::uint64_t generation() const { return view_.generation(); }
    std::size_t memory_bytes() const { return cells_.capacity(); }

private:
    WallView view_;
    std::optional<WallBox> bbox_;
    long long x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
    std::vector<std::uint8_t> cells_;
};

// The grid of the current wall model; rebuilt when the model has changed since the last call.
std::shared_ptr<const PlanGrid> plan_grid();

}  // namespace corvel::navigation
