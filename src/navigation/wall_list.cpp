#include "navigation/wall_list.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "base/console.h"
#include "base/errors.h"
#include "base/text.h"

namespace corvel::navigation {

// ---- WallIndex ------------------------------------------------------------------------------------

namespace {

constexpr int BUCKET_SIDE = 1 << WALL_BUCKET_SHIFT;
constexpr int LOCAL_MASK = BUCKET_SIDE - 1;
// A bucket listing this many cut rectangles or more keeps row bits instead (32 words either way).
constexpr std::uint32_t DENSE_FROM = BUCKET_SIDE;
// The slots live in one grid over the buckets' box unless that grid would be this many times larger
// than the number of listed buckets (and larger than a few thousand slots): far-flung rectangles.
constexpr long long GRID_SPARSENESS = 4;
constexpr long long GRID_ALWAYS = 4096;

std::int64_t bucket_span(int lo, int hi) {
    return static_cast<std::int64_t>(bucket_of(hi)) - bucket_of(lo) + 1;
}

bool listed_by_bucket(const WallRect& r) {
    const std::int64_t nx = bucket_span(r.x1, r.x2), ny = bucket_span(r.y1, r.y2);
    return nx > 0 && ny > 0 && nx * ny <= MAX_BUCKETS_PER_RECT;
}

// Calls fn(bx, by, lx1, lx2, ly1, ly2) for every bucket a listed rectangle touches, with its local
// edges inside that bucket.
template <class Fn>
void each_piece(const WallRect& r, Fn&& fn) {
    for (int bx = bucket_of(r.x1); bx <= bucket_of(r.x2); ++bx) {
        const long long base_x = static_cast<long long>(bx) * BUCKET_SIDE;
        const int lx1 = static_cast<int>(std::max<long long>(r.x1, base_x) - base_x);
        const int lx2 = static_cast<int>(std::min<long long>(r.x2, base_x + LOCAL_MASK) - base_x);
        for (int by = bucket_of(r.y1); by <= bucket_of(r.y2); ++by) {
            const long long base_y = static_cast<long long>(by) * BUCKET_SIDE;
            const int ly1 = static_cast<int>(std::max<long long>(r.y1, base_y) - base_y);
            const int ly2 = static_cast<int>(std::min<long long>(r.y2, base_y + LOCAL_MASK) - base_y);
            fn(bx, by, lx1, lx2, ly1, ly2);
        }
    }
}

std::uint32_t row_bits(int lx1, int lx2) {
    const std::uint64_t upto = (std::uint64_t{2} << lx2) - 1;  // bits 0..lx2
    return static_cast<std::uint32_t>(upto & ~((std::uint64_t{1} << lx1) - 1));
}

}  // namespace

WallIndex WallIndex::build(std::shared_ptr<const RectStore> rects_in) {
    WallIndex idx;
    idx.rects_ = rects_in ? std::move(rects_in) : std::make_shared<const RectStore>();
    const RectStore& rects = *idx.rects_;
    bool have_box = false;
    WallBox box;
    // First pass: the box, and how many rectangles each bucket lists.
    std::unordered_map<std::uint64_t, std::uint32_t> counts;
    int bx0 = 0, bx1 = -1, by0 = 0, by1 = -1;
    for (const WallRect& r : rects) {
        if (!have_box) {
            box = {r.x1, r.x2, r.y1, r.y2};
            have_box = true;
        } else {
            if (r.x1 < box.x0) box.x0 = r.x1;
            if (r.x2 > box.x1) box.x1 = r.x2;
            if (r.y1 < box.y0) box.y0 = r.y1;
            if (r.y2 > box.y1) box.y1 = r.y2;
        }
        if (bucket_span(r.x1, r.x2) <= 0 || bucket_span(r.y1, r.y2) <= 0) continue;  // reversed ends cover no tile
        if (!listed_by_bucket(r)) {
            idx.wide_.push_back(r);
            continue;
        }
        if (bx1 < bx0) {
            bx0 = bucket_of(r.x1), bx1 = bucket_of(r.x2), by0 = bucket_of(r.y1), by1 = bucket_of(r.y2);
        } else {
            bx0 = std::min(bx0, bucket_of(r.x1)), bx1 = std::max(bx1, bucket_of(r.x2));
            by0 = std::min(by0, bucket_of(r.y1)), by1 = std::max(by1, bucket_of(r.y2));
        }
        for (int bx = bucket_of(r.x1); bx <= bucket_of(r.x2); ++bx)
            for (int by = bucket_of(r.y1); by <= bucket_of(r.y2); ++by) ++counts[pack_pair(bx, by)];
    }
    idx.box_ = have_box ? std::optional<WallBox>(box) : std::nullopt;
    idx.bucket_count_ = counts.size();
    if (counts.empty()) return idx;

    // Second pass: each bucket's run of words, its cut rectangles in list order or its row bits.
    const long long gw = static_cast<long long>(bx1) - bx0 + 1, gh = static_cast<long long>(by1) - by0 + 1;
    const bool as_grid = gw * gh <= std::max<long long>(GRID_ALWAYS, GRID_SPARSENESS * static_cast<long long>(counts.size()));
    std::unordered_map<std::uint64_t, Slot> slots;
    slots.reserve(counts.size());
    std::uint32_t offset = 0;
    for (const auto& [key, n] : counts) {
        const bool dense = n >= DENSE_FROM;
        slots.emplace(key, Slot{offset, dense ? DENSE : 0u});
        offset += dense ? static_cast<std::uint32_t>(BUCKET_SIDE) : n;
    }
    idx.words_.assign(offset, 0);
    for (const WallRect& r : rects) {
        if (bucket_span(r.x1, r.x2) <= 0 || bucket_span(r.y1, r.y2) <= 0 || !listed_by_bucket(r)) continue;
        each_piece(r, [&](int bx, int by, int lx1, int lx2, int ly1, int ly2) {
            Slot& s = slots.find(pack_pair(bx, by))->second;
            if (s.count == DENSE) {
                const std::uint32_t bits = row_bits(lx1, lx2);
                for (int ly = ly1; ly <= ly2; ++ly) idx.words_[s.offset + static_cast<std::uint32_t>(ly)] |= bits;
            } else {
                idx.words_[s.offset + s.count++] = static_cast<std::uint32_t>(lx1) | static_cast<std::uint32_t>(lx2) << 8 |
                                                   static_cast<std::uint32_t>(ly1) << 16 |
                                                   static_cast<std::uint32_t>(ly2) << 24;
            }
        });
    }
    if (as_grid) {
        idx.grid_x0_ = bx0;
        idx.grid_y0_ = by0;
        idx.grid_w_ = gw;
        idx.grid_h_ = gh;
        idx.grid_.assign(static_cast<std::size_t>(gw * gh), Slot{});
        for (const auto& [key, s] : slots) {
            const long long bx = static_cast<int>(static_cast<std::uint32_t>(key >> 32));
            const long long by = static_cast<int>(static_cast<std::uint32_t>(key & 0xffffffffu));
            idx.grid_[static_cast<std::size_t>((by - by0) * gw + (bx - bx0))] = s;
        }
    } else {
        idx.sparse_ = std::move(slots);
    }
    return idx;
}

const WallIndex::Slot* WallIndex::slot(int bx, int by) const {
    if (!grid_.empty()) {
        const long long gx = bx - grid_x0_, gy = by - grid_y0_;
        if (gx < 0 || gy < 0 || gx >= grid_w_ || gy >= grid_h_) return nullptr;
        const Slot& s = grid_[static_cast<std::size_t>(gy * grid_w_ + gx)];
        return s.count == 0 ? nullptr : &s;
    }
    auto it = sparse_.find(pack_pair(bx, by));
    return it == sparse_.end() ? nullptr : &it->second;
}

bool WallIndex::hit(int x, int y) const {
    if (!box_ || x < box_->x0 || x > box_->x1 || y < box_->y0 || y > box_->y1) return false;
    if (const Slot* s = slot(bucket_of(x), bucket_of(y))) {
        const std::uint32_t lx = static_cast<std::uint32_t>(x & LOCAL_MASK), ly = static_cast<std::uint32_t>(y & LOCAL_MASK);
        const std::uint32_t* w = words_.data() + s->offset;
        if (s->count == DENSE) {
            if ((w[ly] >> lx) & 1u) return true;
        } else {
            for (std::uint32_t k = 0; k < s->count; ++k) {
                const std::uint32_t e = w[k];
                // Unsigned distances from the low edges: one comparison per axis.
                if (lx - (e & 0xffu) <= ((e >> 8) & 0xffu) - (e & 0xffu) &&
                    ly - ((e >> 16) & 0xffu) <= (e >> 24) - ((e >> 16) & 0xffu))
                    return true;
            }
        }
    }
    for (const WallRect& r : wide_)
        if (r.contains(x, y)) return true;
    return false;
}

std::size_t WallIndex::memory_bytes() const {
    return words_.capacity() * sizeof(std::uint32_t) + grid_.capacity() * sizeof(Slot) +
           sparse_.size() * (sizeof(Slot) + 3 * sizeof(void*)) + wide_.capacity() * sizeof(WallRect);
}

std::vector<WallRect> WallIndex::bucket(int bx, int by) const {
    std::vector<WallRect> out;
    for (const WallRect& r : *rects_) {
        if (bucket_span(r.x1, r.x2) <= 0 || bucket_span(r.y1, r.y2) <= 0 || !listed_by_bucket(r)) continue;
        if (bucket_of(r.x1) <= bx && bx <= bucket_of(r.x2) && bucket_of(r.y1) <= by && by <= bucket_of(r.y2))
            out.push_back(r);
    }
    return out;
}

std::vector<std::pair<std::pair<int, int>, std::vector<WallRect>>> WallIndex::buckets() const {
    std::map<std::pair<int, int>, std::vector<WallRect>> listed;
    for (const WallRect& r : *rects_) {
        if (bucket_span(r.x1, r.x2) <= 0 || bucket_span(r.y1, r.y2) <= 0 || !listed_by_bucket(r)) continue;
        for (int bx = bucket_of(r.x1); bx <= bucket_of(r.x2); ++bx)
            for (int by = bucket_of(r.y1); by <= bucket_of(r.y2); ++by) listed[{bx, by}].push_back(r);
    }
    return {std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end())};
}

// ---- WallSet --------------------------------------------------------------------------------------

WallSet::WallSet(std::shared_ptr<const RectStore> rects) : rects_(std::move(rects)) {
    if (!rects_) rects_ = std::make_shared<const RectStore>();
}

const WallIndex& WallSet::index() const {
    std::call_once(once_, [this] {
        index_ = std::make_unique<const WallIndex>(WallIndex::build(rects_));
        built_.store(true, std::memory_order_release);
    });
    return *index_;
}

namespace {

// The rectangle hash with its high bits folded down: the table indexes by the low bits, which the
// plain hash takes from the right and bottom edges only.
std::size_t member_slot(const WallRect& r, std::size_t mask) {
    std::uint64_t h = WallRectHash{}(r);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & mask;
}

}  // namespace

bool WallSet::holds(const WallRect& r) const {
    const RectStore& rects = *rects_;
    std::call_once(members_once_, [&] {
        // At least twice as many slots as rectangles (a power of two), so probe runs stay short.
        std::size_t slots = 16;
        while (slots < 2 * rects.size()) slots <<= 1;
        std::vector<std::uint32_t, PageAllocator<std::uint32_t>> table(slots, 0);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            std::size_t k = member_slot(rects[i], slots - 1);
            while (table[k] != 0) {
                if (rects[table[k] - 1] == rects[i]) break;  // a duplicate: the first one answers
                k = (k + 1) & (slots - 1);
            }
            if (table[k] == 0) table[k] = static_cast<std::uint32_t>(i + 1);
        }
        members_ = std::move(table);
    });
    const std::size_t mask = members_.size() - 1;
    for (std::size_t k = member_slot(r, mask); members_[k] != 0; k = (k + 1) & mask)
        if (rects[members_[k] - 1] == r) return true;
    return false;
}

bool WallSet::index_built() const { return built_.load(std::memory_order_acquire); }

// ---- The published model ----------------------------------------------------------------------

namespace {

struct Published {
    std::mutex writer;   // one change at a time
    std::mutex pointer;  // guards `model` (held only for the swap and for a reader's copy)
    std::shared_ptr<const WallModel> model;
    std::atomic<std::uint64_t> generation{1};

    Published() {
        auto m = std::make_shared<WallModel>();
        m->walls = std::make_shared<const WallSet>();
        m->proven = std::make_shared<const ProvenSet>();
        m->generation = 1;
        model = std::move(m);
    }
};

Published& published() {
    // state reset in: wall_files.cpp
    static Published& p = *new Published();  // daemon threads may read it while the process exits
    return p;
}

const std::shared_ptr<const WallModel>& cached_model() {
    thread_local std::shared_ptr<const WallModel> mine;
    Published& p = published();
    std::uint64_t g = p.generation.load(std::memory_order_acquire);
    if (!mine || mine->generation != g) {
        std::lock_guard lock(p.pointer);
        mine = p.model;
    }
    return mine;
}

}  // namespace

namespace detail {

void publish(const std::function<void(ModelDraft&)>& edit) {
    Published& p = published();
    std::lock_guard w(p.writer);
    std::shared_ptr<const WallModel> cur;
    {
        std::lock_guard lock(p.pointer);
        cur = p.model;
    }
    ModelDraft draft{cur->walls, cur->proven, cur->walls_map};
    edit(draft);
    auto next = std::make_shared<WallModel>();
    next->walls = draft.walls ? std::move(draft.walls) : std::make_shared<const WallSet>();
    next->proven = draft.proven ? std::move(draft.proven) : std::make_shared<const ProvenSet>();
    next->walls_map = std::move(draft.walls_map);
    next->generation = cur->generation + 1;
    std::uint64_t g = next->generation;
    {
        std::lock_guard lock(p.pointer);
        p.model = std::move(next);
        p.generation.store(g, std::memory_order_release);
    }
}

const std::shared_ptr<const WallModel>& current_model() { return cached_model(); }

}  // namespace detail

WallView wall_view() { return WallView(cached_model()); }

// ---- WallList -------------------------------------------------------------------------------------

WallList& walls() {
    // state kept: a handle on the published walls, nothing of its own
    static WallList& list = *new WallList();
    return list;
}

void WallList::update(const std::function<void(std::vector<WallRect>&)>& edit) {
    detail::publish([&](detail::ModelDraft& d) {
        std::vector<WallRect> rects = d.walls->rects().to_vector();
        edit(rects);
        d.walls = WallSet::of(rects);
    });
}

void WallList::append(const WallRect& item) {
    update([&](std::vector<WallRect>& v) { v.push_back(item); });
}

void WallList::remove(const WallRect& item) {
    update([&](std::vector<WallRect>& v) {
        auto it = std::find(v.begin(), v.end(), item);
        if (it == v.end()) throw ValueError("list.remove(x): x not in list");
        v.erase(it);
    });
}

void WallList::clear() {
    detail::publish([](detail::ModelDraft& d) { d.walls = std::make_shared<const WallSet>(); });
}

void WallList::extend(const std::vector<WallRect>& items) {
    update([&](std::vector<WallRect>& v) { v.insert(v.end(), items.begin(), items.end()); });
}

std::shared_ptr<const WallSet> WallList::snapshot() const { return cached_model()->walls; }

bool WallList::contains(const WallRect& item) const { return snapshot()->holds(item); }

void invalidate_wall_index() {
    // A fresh set over the same rectangles: no copy, and its index is unbuilt.
    detail::publish([](detail::ModelDraft& d) { d.walls = std::make_shared<const WallSet>(d.walls->shared_rects()); });
}

std::shared_ptr<const WallSet> build_wall_index() {
    auto set = walls().snapshot();
    set->index();
    return set;
}

std::optional<WallBox> wall_bbox() { return walls().snapshot()->bbox(); }

std::string walls_map() { return cached_model()->walls_map; }

// ---- Aliases --------------------------------------------------------------------------------------

namespace {

struct Aliases {
    std::mutex mu;
    std::map<std::string, std::string> table;
};

Aliases& aliases() {
    // state reset in: wall_files.cpp
    static Aliases& a = *new Aliases();
    return a;
}

std::string alias_key(std::string_view name) { return text::lower(text::strip(name)); }

}  // namespace

void declare_wall_alias(std::string_view map_name, std::string_view file_name) {
    {
        Aliases& a = aliases();
        std::lock_guard g(a.mu);
        a.table[alias_key(map_name)] = std::string(file_name);
    }
    console::print("[navigation] wall alias: map " + text::repr(map_name) + " -> file " + text::repr(file_name));
}

std::optional<std::string> wall_alias_for(std::string_view map_name) {
    Aliases& a = aliases();
    std::lock_guard g(a.mu);
    auto it = a.table.find(alias_key(map_name));
    if (it == a.table.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::string, std::string>> wall_aliases() {
    Aliases& a = aliases();
    std::lock_guard g(a.mu);
    return {a.table.begin(), a.table.end()};
}

void clear_wall_aliases() {
    Aliases& a = aliases();
    std::lock_guard g(a.mu);
    a.table.clear();
}

}  // namespace corvel::navigation
