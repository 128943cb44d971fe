#pragma once
// Sums of counts read from the game or a file: held at the ends of long long, never wrapped.
//
//   total = saturating_add(total, row_count);   // two rows of 2^63 - 1 stay 2^63 - 1
#include <limits>

namespace corvel {

// a + b held to the range of long long, so no count or sum of counts can wrap.
constexpr long long saturating_add(long long a, long long b) {
    long long r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

}  // namespace corvel
