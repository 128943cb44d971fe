#pragma once
// The armed hazard rectangles laid out column by column, four to a lane group, so the position
// trigger can ask "is this tile in any zone?" for every spoken position line in a few nanoseconds.
// Padding lanes hold an empty rectangle that contains nothing.
//
//   ZoneLanes lanes(zones);
//   if (!lanes.any_contains(x, y)) return;   // the common case: no zone holds the tile
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/tiles.h"

namespace corvel::patrol {

class ZoneLanes {
public:
    explicit ZoneLanes(const std::vector<TileRect>& zones);
    bool any_contains(int x, int y) const {
        const std::size_t n = x0_.size();
#if defined(__SSE2__)
        const __m128i vx = _mm_set1_epi32(x), vy = _mm_set1_epi32(y);
        __m128i outside_all = _mm_set1_epi32(-1);
        for (std::size_t i = 0; i < n; i += 4) {
            // A lane is outside when any bound excludes the tile.
            __m128i out = _mm_or_si128(_mm_cmpgt_epi32(lane(x0_, i), vx), _mm_cmpgt_epi32(vx, lane(x1_, i)));
            out = _mm_or_si128(out, _mm_or_si128(_mm_cmpgt_epi32(lane(y0_, i), vy), _mm_cmpgt_epi32(vy, lane(y1_, i))));
            outside_all = _mm_and_si128(outside_all, out);
        }
        return _mm_movemask_epi8(outside_all) != 0xFFFF;
#else
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) any |= (x0_[i] <= x) & (x <= x1_[i]) & (y0_[i] <= y) & (y <= y1_[i]);
        return any;
#endif
    }

private:
#if defined(__SSE2__)
    static __m128i lane(const std::vector<int>& v, std::size_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i));
    }
#endif
    std::vector<int> x0_, x1_, y0_, y1_;  // a multiple of four entries each
};

}  // namespace corvel::patrol
