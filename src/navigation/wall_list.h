#pragma once
// The wall model of the current map: the one wall list with its lazily built 32x32 bucket index and
// bounding box, the proven-walkable tiles that override it, the name of the loaded map, and the
// wall aliases.
//
//   walls().append({10, 40, 5, 5});            // every change publishes a new wall set
//   if (is_wall(x, y)) ...                     // wall_queries.h: one bucket, no allocation
//   WallView v = wall_view();                  // planners: one consistent set for a whole plan
//   for (...) if (v.is_wall(nx, ny)) continue;
//
// Walls are loaded on the agent's push thread while planners read them on others, so the model is never
// changed in place: a writer builds the new wall set aside and publishes it whole; a reader holds the set
// it took for as long as it likes. The proven tiles are the exception that proves it: a ProvenSet grows
// its shared store in place, yet each published set still answers only for its own tiles. Readers cache the published model per thread and refresh it only when
// its generation moved, so the hot path is one atomic load.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "navigation/page_memory.h"
#include "navigation/proven_set.h"
#include "navigation/rect_store.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int WALL_BUCKET_SHIFT = 5;  // buckets of 32 by 32 tiles; arithmetic shift
// A rectangle that touches more buckets than this is kept in a short list of its own and tested on
// every query, so one huge rectangle from a downloaded file cannot make the index enumerate billions
// of buckets. Answers are the same either way.
inline constexpr std::int64_t MAX_BUCKETS_PER_RECT = 4096;

inline int bucket_of(int coordinate) { return coordinate >> WALL_BUCKET_SHIFT; }

// The bucket index of one wall set. A bucket keeps its rectangles cut to the bucket, one 32-bit word
// each (the four local edges, 0..31); a bucket that would hold 32 or more of them keeps the 32 rows of
// its tiles as bits instead, which is no larger and answers in one test. So the index costs a few bytes
// per rectangle at most, whatever its density, and never more than the rectangles themselves.
class WallIndex {
public:
    // The rectangles touching bucket (bx, by), whole, in list order. Walks the whole list: for probes
    // and tests, not for queries.
    std::vector<WallRect> bucket(int bx, int by) const;
    // Rectangles too wide to be listed bucket by bucket (normally none).
    const std::vector<WallRect>& wide() const { return wide_; }
    const std::optional<WallBox>& box() const { return box_; }
    std::size_t bucket_count() const { return bucket_count_; }
    // Every listed bucket with its whole rectangles, ordered by (bx, by). Walks the whole list.
    std::vector<std::pair<std::pair<int, int>, std::vector<WallRect>>> buckets() const;
    bool hit(int x, int y) const;
    std::size_t memory_bytes() const;

    static WallIndex build(std::shared_ptr<const RectStore> rects);
    static WallIndex build(const std::vector<WallRect>& rects) { return build(std::make_shared<const RectStore>(rects)); }

private:
    // A bucket's run of words_: `count` cut rectangles, or the 32 row bits when count is DENSE.
    struct Slot {
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
    };
    static constexpr std::uint32_t DENSE = 0xffffffffu;

    const Slot* slot(int bx, int by) const;

    std::shared_ptr<const RectStore> rects_;  // what the listings are made from
    // The slots of the buckets' box as one grid when that box is small, else by key.
    long long grid_x0_ = 0, grid_y0_ = 0, grid_w_ = 0, grid_h_ = 0;
    std::vector<Slot> grid_;
    std::unordered_map<std::uint64_t, Slot> sparse_;
    std::vector<std::uint32_t, PageAllocator<std::uint32_t>> words_;  // its own pages: a reload gives them back
    std::vector<WallRect> wide_;
    std::optional<WallBox> box_;
    std::size_t bucket_count_ = 0;
};

// One immutable wall list. Its index and box are built on the first query and kept.
class WallSet {
public:
    explicit WallSet(std::shared_ptr<const RectStore> rects);
    WallSet() : WallSet(std::make_shared<const RectStore>()) {}
    // A new set over a copy of `rects`.
    static std::shared_ptr<const WallSet> of(const std::vector<WallRect>& rects) {
        return std::make_shared<const WallSet>(std::make_shared<const RectStore>(rects));
    }

    const RectStore& rects() const { return *rects_; }
    const std::shared_ptr<const RectStore>& shared_rects() const { return rects_; }
    std::size_t size() const { return rects_->size(); }
    bool empty() const { return rects_->empty(); }

    const WallIndex& index() const;
    bool index_built() const;
    std::optional<WallBox> bbox() const { return index().box(); }
    // Whether a rectangle of the set contains the tile (the proven tiles are not looked at here).
    bool hit(int x, int y) const { return index().hit(x, y); }
    // Whether the set holds a rectangle equal to `r`: a hash look-up (the membership table is built on
    // first use, like the bucket index), so the live walls' test-then-change costs the same at any size.
    // The table holds list positions, four bytes a slot, not copies of the rectangles.
    bool holds(const WallRect& r) const;

private:
    std::shared_ptr<const RectStore> rects_;
    mutable std::once_flag once_;
    mutable std::unique_ptr<const WallIndex> index_;
    mutable std::atomic<bool> built_{false};
    mutable std::once_flag members_once_;
    // Open addressing: list position + 1, 0 for a free slot.
    mutable std::vector<std::uint32_t, PageAllocator<std::uint32_t>> members_;
};

// Everything is_wall reads, published together.
struct WallModel {
    std::shared_ptr<const WallSet> walls;
    std::shared_ptr<const ProvenSet> proven;
    std::string walls_map;  // the name load_mapwall was given; "" when nothing is loaded
    std::uint64_t generation = 0;
};

// A reader's hold on one published model.
class WallView {
public:
    explicit WallView(std::shared_ptr<const WallModel> model) : m_(std::move(model)) {}
    bool is_wall(int x, int y) const {
        if (!m_->proven->empty() && m_->proven->count(TilePos{x, y})) return false;
        return m_->walls->hit(x, y);
    }
    const WallSet& walls() const { return *m_->walls; }
    const ProvenSet& proven() const { return *m_->proven; }
    const std::string& walls_map() const { return m_->walls_map; }
    std::uint64_t generation() const { return m_->generation; }

private:
    std::shared_ptr<const WallModel> m_;
};

WallView wall_view();

// `_walls`: the one wall list. The same object for the life of the process; each operation is one
// published change.
class WallList {
public:
    void append(const WallRect& item);
    // ValueError "list.remove(x): x not in list" when absent; nothing changes then.
    void remove(const WallRect& item);
    void clear();
    void extend(const std::vector<WallRect>& items);
    // A compound change (test-then-add, bulk merge) as one published change: the edit works on a
    // private copy of the list. An edit that throws changes nothing.
    void update(const std::function<void(std::vector<WallRect>&)>& edit);

    std::shared_ptr<const WallSet> snapshot() const;
    std::vector<WallRect> items() const { return snapshot()->rects().to_vector(); }
    std::size_t size() const { return snapshot()->size(); }
    bool empty() const { return snapshot()->empty(); }
    bool contains(const WallRect& item) const;
};

WallList& walls();

// Drops the index of the current list (the next query rebuilds it). The list operations already do.
void invalidate_wall_index();
// The current set with its index built (the index and box are then those of the current list).
std::shared_ptr<const WallSet> build_wall_index();
// Bounding box of the loaded walls; nullopt when no rectangle is loaded.
std::optional<WallBox> wall_bbox();

// `_walls_map`: the name the wall loader last loaded walls for; "" at start and after the run reset.
std::string walls_map();

// ---- Wall aliases -------------------------------------------------------------------------------

// Stores file_name (as given) under map_name stripped and lower-cased and prints
// "[navigation] wall alias: map 'x' -> file 'y'". Loads nothing.
void declare_wall_alias(std::string_view map_name, std::string_view file_name);
// The declared file name for a map name (looked up stripped and lower-cased).
std::optional<std::string> wall_alias_for(std::string_view map_name);
std::vector<std::pair<std::string, std::string>> wall_aliases();
void clear_wall_aliases();

// ---- For the other map-data files ---------------------------------------------------------------

namespace detail {

// What a writer may replace in one change.
struct ModelDraft {
    std::shared_ptr<const WallSet> walls;
    std::shared_ptr<const ProvenSet> proven;
    std::string walls_map;
};

// Runs `edit` on a draft of the current model and publishes the result as one change. Writers are
// serialised; readers never wait for an edit, only for the pointer swap.
void publish(const std::function<void(ModelDraft&)>& edit);

// The calling thread's copy of the published model (valid until this thread's next call).
const std::shared_ptr<const WallModel>& current_model();

}  // namespace detail

}  // namespace corvel::navigation
