#include "navigation/proven_set.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>

namespace corvel::navigation {

namespace proven_detail {

// Tiles in blocks of 16 x 16, blocks in pages of 16 x 16 (256 x 256 tiles): a map of 1500 x 1500 is 36
// pages. A tile's cell holds its sequence number (0: never added), so one store serves every set made
// from it.
constexpr int BLOCK_SHIFT = 4;
constexpr int PAGE_SHIFT = 8;
constexpr int CELLS = 256;

struct Block {
    std::atomic<std::uint32_t> seq[CELLS] = {};
};

struct Page {
    std::atomic<Block*> blocks[CELLS] = {};
};

// Which pages exist, sorted by key. Never changed once published: a new page publishes a new
// directory, and every directory lives as long as its store, so a set keeps the one it was made with.
struct Directory {
    std::vector<std::pair<std::uint64_t, Page*>> pages;

    Page* find(std::uint64_t key) const {
        auto it = std::lower_bound(pages.begin(), pages.end(), key,
                                   [](const auto& p, std::uint64_t k) { return p.first < k; });
        return it != pages.end() && it->first == key ? it->second : nullptr;
    }
};

// The tiles in the order they were added, in segments that never move: segment k holds LOG_BASE << k.
constexpr std::uint32_t LOG_BASE = 1024;
constexpr int LOG_SEGMENTS = 23;  // enough for 2^32 tiles

inline int segment_of(std::uint32_t i, std::uint32_t& offset) {
    const std::uint32_t q = i / LOG_BASE + 1;
    const int k = std::bit_width(q) - 1;
    offset = i - LOG_BASE * ((1u << k) - 1);
    return k;
}

inline std::uint64_t page_key(const TilePos& t) { return pack_pair(t.x >> PAGE_SHIFT, t.y >> PAGE_SHIFT); }
inline int block_slot(const TilePos& t) {
    return (((t.y >> BLOCK_SHIFT) & 15) << 4) | ((t.x >> BLOCK_SHIFT) & 15);
}
inline int cell_slot(const TilePos& t) { return ((t.y & 15) << 4) | (t.x & 15); }

struct Store {
    std::mutex mu;           // writers of this store; readers never take it
    std::uint32_t size = 0;  // tiles added so far (under mu)
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<std::unique_ptr<const Directory>> dirs;  // every directory published; the newest last
    std::atomic<TilePos*> segments[LOG_SEGMENTS] = {};

    Store() { dirs.push_back(std::make_unique<const Directory>()); }
    ~Store() {
        for (auto& s : segments) delete[] s.load();
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const Directory* dir() const { return dirs.back().get(); }

    // Caller holds mu. False when the store holds the tile already.
    bool add(const TilePos& t) {
        const std::uint64_t key = page_key(t);
        Page* page = dir()->find(key);
        if (!page) {
            pages.push_back(std::make_unique<Page>());
            page = pages.back().get();
            auto next = std::make_unique<Directory>(*dir());
            auto at = std::lower_bound(next->pages.begin(), next->pages.end(), key,
                                       [](const auto& p, std::uint64_t k) { return p.first < k; });
            next->pages.insert(at, {key, page});
            dirs.push_back(std::move(next));
        }
        auto& slot = page->blocks[block_slot(t)];
        Block* block = slot.load(std::memory_order_relaxed);
        if (!block) {
            blocks.push_back(std::make_unique<Block>());
            block = blocks.back().get();
            slot.store(block, std::memory_order_release);  // a reader of an older set may meet it: all cells 0
        }
        auto& cell = block->seq[cell_slot(t)];
        if (cell.load(std::memory_order_relaxed) != 0) return false;
        std::uint32_t offset = 0;
        const int k = segment_of(size, offset);
        TilePos* seg = segments[k].load(std::memory_order_relaxed);
        if (!seg) {
            seg = new TilePos[static_cast<std::size_t>(LOG_BASE) << k];
            segments[k].store(seg, std::memory_order_release);
        }
        seg[offset] = t;
        ++size;
        // Readers of older sets may load the cell now: they compare it with their own size and skip it.
        cell.store(size, std::memory_order_relaxed);
        return true;
    }
};

}  // namespace proven_detail

using proven_detail::Store;

ProvenSet::ProvenSet() : store_(std::make_shared<Store>()), dir_(store_->dir()), size_(0) {}

ProvenSet::ProvenSet(std::shared_ptr<Store> store, const proven_detail::Directory* dir, std::uint32_t size)
    : store_(std::move(store)), dir_(dir), size_(size) {}

std::shared_ptr<const ProvenSet> ProvenSet::of(std::span<const TilePos> tiles) {
    return ProvenSet().with(tiles);
}

bool ProvenSet::contains_nonempty(const TilePos& t) const {
    const proven_detail::Page* page = dir_->find(proven_detail::page_key(t));
    if (!page) return false;
    const proven_detail::Block* block = page->blocks[proven_detail::block_slot(t)].load(std::memory_order_acquire);
    if (!block) return false;
    const std::uint32_t seq = block->seq[proven_detail::cell_slot(t)].load(std::memory_order_relaxed);
    return seq != 0 && seq <= size_;
}

std::shared_ptr<const ProvenSet> ProvenSet::with(std::span<const TilePos> more) const {
    {
        std::lock_guard g(store_->mu);
        if (store_->size == size_) {  // the newest set of its store: grow the store in place
            for (const TilePos& t : more) store_->add(t);
            return std::shared_ptr<const ProvenSet>(new ProvenSet(store_, store_->dir(), store_->size));
        }
    }
    // A newer set of this store exists: its tiles are not ours, so start a store of our own.
    auto fresh = std::make_shared<Store>();
    std::lock_guard g(fresh->mu);
    for_each([&](const TilePos& t) { fresh->add(t); });
    for (const TilePos& t : more) fresh->add(t);
    return std::shared_ptr<const ProvenSet>(new ProvenSet(fresh, fresh->dir(), fresh->size));
}

std::shared_ptr<const ProvenSet> ProvenSet::without(const TilePos& t) const {
    if (!count(t)) return std::shared_ptr<const ProvenSet>(new ProvenSet(store_, dir_, size_));
    auto fresh = std::make_shared<Store>();
    std::lock_guard g(fresh->mu);
    for_each([&](const TilePos& u) {
        if (!(u == t)) fresh->add(u);
    });
    return std::shared_ptr<const ProvenSet>(new ProvenSet(fresh, fresh->dir(), fresh->size));
}

bool ProvenSet::extends(const ProvenSet& older) const { return older.store_ == store_ && older.size_ <= size_; }

void ProvenSet::for_each_since(std::size_t from, const std::function<void(const TilePos&)>& fn) const {
    std::uint32_t i = static_cast<std::uint32_t>(std::min<std::size_t>(from, size_));
    while (i < size_) {
        std::uint32_t offset = 0;
        const int k = proven_detail::segment_of(i, offset);
        const TilePos* seg = store_->segments[k].load(std::memory_order_acquire);
        const std::uint32_t seg_len = proven_detail::LOG_BASE << k;
        const std::uint32_t n = std::min(seg_len - offset, size_ - i);
        for (std::uint32_t j = 0; j < n; ++j) fn(seg[offset + j]);
        i += n;
    }
}

const TilePos* ProvenSet::const_iterator::at() const {
    std::uint32_t offset = 0;
    const int k = proven_detail::segment_of(i_, offset);
    return store_->segments[k].load(std::memory_order_acquire) + offset;
}

std::vector<TilePos> ProvenSet::tiles() const {
    std::vector<TilePos> out;
    out.reserve(size_);
    for_each([&](const TilePos& t) { out.push_back(t); });
    return out;
}

}  // namespace corvel::navigation
