#pragma once
// The rectangles of one wall list, immutable once made, read as WallRect values.
//
//   RectStore store(rects);                 // packs when it can
//   for (const WallRect& r : store) ...     // values, in list order
//   WallRect r = store[i];
//
// Map coordinates stay far inside -32768..32767, so a list whose every edge fits is kept at two bytes
// a coordinate: half the memory of the plain list, which on a large maze is several megabytes of a
// started script. A list with any edge outside that range is kept as given. Both live in pages of
// their own, so a reload gives the old list's memory back to the system at once.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "navigation/page_memory.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

class RectStore {
public:
    RectStore() = default;
    explicit RectStore(const std::vector<WallRect>& rects);

    // Makes a store one rectangle at a time, without a plain list beside it (below).
    class Builder;

    std::size_t size() const { return packed_ ? narrow_.size() : wide_.size(); }
    bool empty() const { return size() == 0; }
    WallRect operator[](std::size_t i) const { return packed_ ? widen(narrow_[i]) : wide_[i]; }
    std::vector<WallRect> to_vector() const;
    // Whether the list is kept at two bytes a coordinate.
    bool packed() const { return packed_; }
    std::size_t memory_bytes() const {
        return narrow_.capacity() * sizeof(Narrow) + wide_.capacity() * sizeof(WallRect);
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = WallRect;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = WallRect;
        const_iterator() = default;
        const_iterator(const RectStore* s, std::size_t i) : s_(s), i_(i) {}
        WallRect operator*() const { return (*s_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const RectStore* s_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Narrow {
        std::int16_t x1, x2, y1, y2;
    };
    static WallRect widen(const Narrow& n) { return {n.x1, n.x2, n.y1, n.y2}; }

    template <class T>
    using Array = std::vector<T, PageAllocator<T>>;
    bool packed_ = true;
    Array<Narrow> narrow_;
    Array<WallRect> wide_;
};

// Makes a store one rectangle at a time, without a plain list beside it: a large wall file goes
// straight into the two-byte form (the wide one from the first edge that does not fit).
class RectStore::Builder {
public:
    // `expected`: at least the count to come, best an upper bound. The reserve is whole pages
    // that take memory only once written, so an upper bound costs nothing the rectangles do not.
    explicit Builder(std::size_t expected = 0);
    void add(const WallRect& r);
    std::size_t size() const { return store_.size(); }
    WallRect operator[](std::size_t i) const { return store_[i]; }
    RectStore done() && { return std::move(store_); }

private:
    RectStore store_;
    std::size_t expected_;
};

}  // namespace corvel::navigation
