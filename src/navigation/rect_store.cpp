#include "navigation/rect_store.h"

#include <algorithm>
#include <limits>

namespace corvel::navigation {

namespace {

bool fits_two_bytes(const WallRect& r) {
    constexpr int lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
    return std::min({r.x1, r.x2, r.y1, r.y2}) >= lo && std::max({r.x1, r.x2, r.y1, r.y2}) <= hi;
}

}  // namespace

RectStore::RectStore(const std::vector<WallRect>& rects) {
    packed_ = std::all_of(rects.begin(), rects.end(), fits_two_bytes);
    if (!packed_) {
        wide_.assign(rects.begin(), rects.end());
        return;
    }
    narrow_.reserve(rects.size());
    for (const WallRect& r : rects)
        narrow_.push_back({static_cast<std::int16_t>(r.x1), static_cast<std::int16_t>(r.x2),
                           static_cast<std::int16_t>(r.y1), static_cast<std::int16_t>(r.y2)});
}

RectStore::Builder::Builder(std::size_t expected) : expected_(expected) { store_.narrow_.reserve(expected); }

void RectStore::Builder::add(const WallRect& r) {
    RectStore& s = store_;
    if (s.packed_ && !fits_two_bytes(r)) {
        s.wide_.reserve(std::max(expected_, s.narrow_.size() + 1));
        for (const Narrow& n : s.narrow_) s.wide_.push_back(widen(n));
        Array<Narrow>().swap(s.narrow_);  // its pages go back now
        s.packed_ = false;
    }
    if (s.packed_)
        s.narrow_.push_back({static_cast<std::int16_t>(r.x1), static_cast<std::int16_t>(r.x2),
                             static_cast<std::int16_t>(r.y1), static_cast<std::int16_t>(r.y2)});
    else
        s.wide_.push_back(r);
}

std::vector<WallRect> RectStore::to_vector() const {
    if (!packed_) return {wide_.begin(), wide_.end()};
    std::vector<WallRect> out;
    out.reserve(narrow_.size());
    for (const Narrow& n : narrow_) out.push_back(widen(n));
    return out;
}

}  // namespace corvel::navigation
