#include "navigation/plan_grid.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace corvel::navigation {

namespace {

// Rows per band of the coverage count: the count array of one band stays small (about 1.5 MB).
constexpr long long BAND_ROWS = 256;

struct Cache {
    std::mutex mu;
    std::shared_ptr<PlanGrid> grid;  // handed out as const: only plan_grid() changes it, while nobody else holds it
    // How many handed-out references to `grid` are still alive. Each one releases its count when its last
    // copy goes; the acquire load that finds 0 sees every read those holders made.
    std::shared_ptr<std::atomic<long>> lent;
};

// A reference to the cached grid that counts as lent until its last copy is dropped. Caller holds c.mu.
std::shared_ptr<const PlanGrid> lend(Cache& c) {
    c.lent->fetch_add(1, std::memory_order_relaxed);
    return std::shared_ptr<const PlanGrid>(c.grid.get(), [grid = c.grid, lent = c.lent](const PlanGrid*) {
        lent->fetch_sub(1, std::memory_order_release);
    });
}

void replace(Cache& c, std::shared_ptr<PlanGrid> grid) {
    c.grid = std::move(grid);
    c.lent = std::make_shared<std::atomic<long>>(0);
}

Cache& cache() {
    // state kept: a grid built from the walls, built again whenever they change
    static Cache& c = *new Cache();
    return c;
}

}  // namespace

PlanGrid::PlanGrid(WallView view) : view_(std::move(view)), bbox_(view_.walls().bbox()) {
    if (!bbox_) return;
    const long long rx0 = std::max<long long>(0, bbox_->x0), rx1 = std::min<long long>(PLAN_COORD_MAX, bbox_->x1);
    const long long ry0 = std::max<long long>(0, bbox_->y0), ry1 = std::min<long long>(PLAN_COORD_MAX, bbox_->y1);
    if (rx0 > rx1 || ry0 > ry1) return;
    x0_ = rx0;
    y0_ = ry0;
    w_ = rx1 - rx0 + 1;
    h_ = ry1 - ry0 + 1;
    bits_.assign(static_cast<std::size_t>((w_ * h_ + 63) / 64), 0);

    // Coverage by a two-dimensional difference count, band by band: the cost is the number of
    // rectangles plus the number of tiles, however large or overlapping the rectangles are.
    const auto& rects = view_.walls().rects();
    // In pages of its own: a heap block this size would stay behind in the building thread's arena.
    std::vector<int, PageAllocator<int>> diff;
    for (long long b0 = ry0; b0 <= ry1; b0 += BAND_ROWS) {
        const long long b1 = std::min(ry1, b0 + BAND_ROWS - 1);
        const long long bh = b1 - b0 + 1;
        const long long stride = w_ + 1;
        diff.assign(static_cast<std::size_t>((bh + 1) * stride), 0);
        bool any = false;
        for (const WallRect& r : rects) {
            if (r.x1 > r.x2 || r.y1 > r.y2) continue;
            const long long cx1 = std::max<long long>(r.x1, rx0), cx2 = std::min<long long>(r.x2, rx1);
            const long long cy1 = std::max<long long>(r.y1, b0), cy2 = std::min<long long>(r.y2, b1);
            if (cx1 > cx2 || cy1 > cy2) continue;
            any = true;
            const long long lx = cx1 - rx0, hx = cx2 - rx0 + 1, ly = cy1 - b0, hy = cy2 - b0 + 1;
            diff[static_cast<std::size_t>(ly * stride + lx)] += 1;
            diff[static_cast<std::size_t>(ly * stride + hx)] -= 1;
            diff[static_cast<std::size_t>(hy * stride + lx)] -= 1;
            diff[static_cast<std::size_t>(hy * stride + hx)] += 1;
        }
        if (!any) continue;
        for (long long y = 0; y < bh; ++y) {
            int* row = diff.data() + y * stride;
            const int* above = y > 0 ? diff.data() + (y - 1) * stride : nullptr;
            int run = 0;
            const std::size_t first = static_cast<std::size_t>((b0 - ry0 + y) * w_);
            for (long long x = 0; x < w_; ++x) {
                run += row[x];
                row[x] = run + (above ? above[x] : 0);
                if (row[x] > 0) {
                    const std::size_t i = first + static_cast<std::size_t>(x);
                    bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
                }
            }
        }
    }
    view_.proven().for_each([this](const TilePos& t) { open(t); });
}

std::uint64_t PlanGrid::row_window(long long x, long long y) const {
    const long long cy = y - y0_, cx = x - x0_;
    if (cy < 0 || cy >= h_) return 0;
    const long long lo = std::max<long long>(cx, 0), hi = std::min<long long>(cx + 64, w_);
    if (lo >= hi) return 0;
    const std::size_t i = static_cast<std::size_t>(cy * w_ + lo), word = i >> 6, bit = i & 63;
    std::uint64_t v = bits_[word] >> bit;
    if (bit != 0 && word + 1 < bits_.size()) v |= bits_[word + 1] << (64 - bit);
    const long long n = hi - lo;
    if (n < 64) v &= (std::uint64_t{1} << n) - 1;
    return v << (lo - cx);
}

void PlanGrid::open(const TilePos& t) {
    const long long cx = static_cast<long long>(t.x) - x0_, cy = static_cast<long long>(t.y) - y0_;
    if (cx >= 0 && cy >= 0 && cx < w_ && cy < h_) {
        const std::size_t i = static_cast<std::size_t>(cy * w_ + cx);
        bits_[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
    }
}

bool PlanGrid::can_advance_to(const WallView& next) const {
    return &next.walls() == &view_.walls() && next.proven().extends(view_.proven());
}

void PlanGrid::advance(WallView next) {
    next.proven().for_each_since(view_.proven().size(), [this](const TilePos& t) { open(t); });
    view_ = std::move(next);
}

std::shared_ptr<const PlanGrid> plan_grid() {
    WallView view = wall_view();
    Cache& c = cache();
    std::lock_guard g(c.mu);
    // A grid newer than this thread's view (another thread refreshed it meanwhile) is the current one.
    if (c.grid && c.grid->generation() >= view.generation()) return lend(c);
    if (c.grid && c.grid->can_advance_to(view)) {
        // Nobody holds the grid any more, and nobody can take it without this lock: it may change in
        // place. A plan still reading it keeps it; the update goes to a copy.
        if (c.lent->load(std::memory_order_acquire) != 0) replace(c, std::make_shared<PlanGrid>(*c.grid));
        c.grid->advance(std::move(view));
        return lend(c);
    }
    replace(c, std::make_shared<PlanGrid>(std::move(view)));
    return lend(c);
}

}  // namespace corvel::navigation
