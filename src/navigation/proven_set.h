#pragma once
// The proven-walkable tiles as immutable sets that share one growing store, so learning a tile costs
// the same with ten tiles known as with a million.
//
//   auto none = std::make_shared<const ProvenSet>();
//   auto some = none->with({{3, 4}, {5, 6}});       // `none` still holds nothing
//   if (some->count({3, 4})) ...                      // one page look-up, one atomic load
//   some->for_each_since(none->size(), fn);           // just the tiles `some` added to `none`
//
// Every tile of a store carries the number of tiles the store held before it was added (plus one). A set
// is the store and a count: it answers for exactly the tiles added before it was made, even while a newer
// set of the same store takes more, so a reader that holds a set never sees it change or half-made.
// Adding to the newest set of a store writes in place; adding to an older set, or taking a tile out,
// copies the set into a new store (taking out is rare: a proven tile that keeps refusing).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

namespace proven_detail {
struct Store;
struct Directory;
}  // namespace proven_detail

class ProvenSet {
public:
    ProvenSet();  // empty
    static std::shared_ptr<const ProvenSet> of(std::span<const TilePos> tiles);

    // 1 when the set holds the tile, else 0 (the shape of the hash set it replaces).
    std::size_t count(const TilePos& t) const { return size_ != 0 && contains_nonempty(t) ? 1 : 0; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // This set plus `more` (tiles it holds already count once).
    std::shared_ptr<const ProvenSet> with(std::span<const TilePos> more) const;
    // This set without the tile.
    std::shared_ptr<const ProvenSet> without(const TilePos& t) const;

    // True when `older` is this set or an earlier set of the same store: then this set holds the tiles
    // of `older` and the ones for_each_since(older.size()) lists.
    bool extends(const ProvenSet& older) const;
    // Every tile from the `from`-th added on, in the order they were added.
    void for_each_since(std::size_t from, const std::function<void(const TilePos&)>& fn) const;
    void for_each(const std::function<void(const TilePos&)>& fn) const { for_each_since(0, fn); }
    std::vector<TilePos> tiles() const;

    // Range-for over the tiles in the order they were added (as over the hash set it replaces).
    class const_iterator {
    public:
        using value_type = TilePos;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const TilePos& operator*() const { return *at(); }
        const TilePos* operator->() const { return at(); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        friend class ProvenSet;
        const_iterator(const proven_detail::Store* store, std::uint32_t i) : store_(store), i_(i) {}
        const TilePos* at() const;
        const proven_detail::Store* store_ = nullptr;
        std::uint32_t i_ = 0;
    };
    const_iterator begin() const { return {store_.get(), 0}; }
    const_iterator end() const { return {store_.get(), size_}; }

private:
    ProvenSet(std::shared_ptr<proven_detail::Store> store, const proven_detail::Directory* dir, std::uint32_t size);
    bool contains_nonempty(const TilePos& t) const;

    std::shared_ptr<proven_detail::Store> store_;
    const proven_detail::Directory* dir_;  // the store's page directory when the set was made
    std::uint32_t size_ = 0;
};

}  // namespace corvel::navigation
