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

std::int64_t bucket_span(int lo, int hi) {
    return static_cast<std::int64_t>(bucket_of(hi)) - bucket_of(lo) + 1;
}

}  // namespace

WallIndex WallIndex::build(const std::vector<WallRect>& rects) {
    WallIndex idx;
    bool have_box = false;
    WallBox box;
    // First pass: the box, and how many rectangles each bucket lists.
    std::unordered_map<std::uint64_t, std::uint32_t> counts;
    std::vector<bool> is_wide(rects.size(), false);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const WallRect& r = rects[i];
        if (!have_box) {
            box = {r.x1, r.x2, r.y1, r.y2};
            have_box = true;
        } else {
            if (r.x1 < box.x0) box.x0 = r.x1;
            if (r.x2 > box.x1) box.x1 = r.x2;
            if (r.y1 < box.y0) box.y0 = r.y1;
            if (r.y2 > box.y1) box.y1 = r.y2;
        }
        std::int64_t nx = bucket_span(r.x1, r.x2), ny = bucket_span(r.y1, r.y2);
        if (nx <= 0 || ny <= 0) continue;  // reversed ends cover no tile and list nowhere
        if (nx * ny > MAX_BUCKETS_PER_RECT) {
            is_wide[i] = true;
            idx.wide_.push_back(r);
            continue;
        }
        for (int bx = bucket_of(r.x1); bx <= bucket_of(r.x2); ++bx)
            for (int by = bucket_of(r.y1); by <= bucket_of(r.y2); ++by) ++counts[pack_pair(bx, by)];
    }
    idx.box_ = have_box ? std::optional<WallBox>(box) : std::nullopt;
    // Second pass: one flat array, each bucket a run of it, rectangles in list order.
    std::uint32_t offset = 0;
    idx.slots_.reserve(counts.size());
    for (const auto& [key, n] : counts) {
        idx.slots_.emplace(key, std::make_pair(offset, 0u));
        offset += n;
    }
    idx.listed_.resize(offset);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const WallRect& r = rects[i];
        if (is_wide[i] || bucket_span(r.x1, r.x2) <= 0 || bucket_span(r.y1, r.y2) <= 0) continue;
        for (int bx = bucket_of(r.x1); bx <= bucket_of(r.x2); ++bx)
            for (int by = bucket_of(r.y1); by <= bucket_of(r.y2); ++by) {
                auto& slot = idx.slots_[pack_pair(bx, by)];
                idx.listed_[slot.first + slot.second++] = r;
            }
    }
    return idx;
}

std::span<const WallRect> WallIndex::bucket(int bx, int by) const {
    auto it = slots_.find(pack_pair(bx, by));
    if (it == slots_.end()) return {};
    return {listed_.data() + it->second.first, it->second.second};
}

bool WallIndex::hit(int x, int y) const {
    if (!box_ || x < box_->x0 || x > box_->x1 || y < box_->y0 || y > box_->y1) return false;
    for (const WallRect& r : bucket(bucket_of(x), bucket_of(y)))
        if (r.contains(x, y)) return true;
    for (const WallRect& r : wide_)
        if (r.contains(x, y)) return true;
    return false;
}

std::vector<std::pair<std::pair<int, int>, std::vector<WallRect>>> WallIndex::buckets() const {
    std::vector<std::pair<std::pair<int, int>, std::vector<WallRect>>> out;
    out.reserve(slots_.size());
    for (const auto& [key, slot] : slots_) {
        int bx = static_cast<int>(static_cast<std::uint32_t>(key >> 32));
        int by = static_cast<int>(static_cast<std::uint32_t>(key & 0xffffffffu));
        out.push_back({{bx, by},
                       std::vector<WallRect>(listed_.begin() + slot.first,
                                             listed_.begin() + slot.first + slot.second)});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// ---- WallSet --------------------------------------------------------------------------------------

WallSet::WallSet(std::shared_ptr<const std::vector<WallRect>> rects) : rects_(std::move(rects)) {
    if (!rects_) rects_ = std::make_shared<const std::vector<WallRect>>();
}

const WallIndex& WallSet::index() const {
    std::call_once(once_, [this] {
        index_ = std::make_unique<const WallIndex>(WallIndex::build(*rects_));
        built_.store(true, std::memory_order_release);
    });
    return *index_;
}

bool WallSet::holds(const WallRect& r) const {
    std::call_once(members_once_, [this] {
        members_ = std::make_unique<const std::unordered_set<WallRect, WallRectHash>>(rects_->begin(), rects_->end());
    });
    return members_->count(r) != 0;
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

std::shared_ptr<const WallSet> set_of(std::vector<WallRect> rects) {
    return std::make_shared<const WallSet>(std::make_shared<const std::vector<WallRect>>(std::move(rects)));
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
    static WallList& list = *new WallList();
    return list;
}

void WallList::update(const std::function<void(std::vector<WallRect>&)>& edit) {
    detail::publish([&](detail::ModelDraft& d) {
        std::vector<WallRect> rects = d.walls->rects();
        edit(rects);
        d.walls = set_of(std::move(rects));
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
