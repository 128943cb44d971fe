#include "speech/quick_index.h"

namespace corvel::speech::detail {

QuickIndex::QuickIndex(const std::vector<const Prefilter*>& filters) {
    blocks_.resize((filters.size() + 63) / 64);
    for (std::size_t base = 0; base < filters.size(); base += 64) {
        Block& b = blocks_[base / 64];
        const std::size_t n = std::min<std::size_t>(64, filters.size() - base);
        for (std::size_t i = 0; i < n; ++i) {
            const Prefilter& f = *filters[base + i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (f.caseless) b.caseless |= bit;
            // Within each byte of the set: mark the filter at the value of its own required bits, then
            // spread every mark to the values that hold those bits (a sum over subsets, bit by bit).
            for (std::size_t k = 0; k < 8; ++k) b.bytes[k][(f.bytes.bits >> (8 * k)) & 0xff] |= bit;
            for (std::size_t m = 0; m < 64; ++m)
                if (f.first_members == 0 || (f.first_members >> m) & 1u) b.first[m] |= bit;
            if (f.first_members == 0) b.first[64] |= bit;
            for (std::size_t m = 0; m < 64; ++m)
                if (f.last_members == 0 || (f.last_members >> m) & 1u) b.last[m] |= bit;
            if (f.last_members == 0) b.last[64] |= bit;
        }
        for (auto& table : b.bytes)
            for (std::size_t bitpos = 0; bitpos < 8; ++bitpos)
                for (std::size_t v = 0; v < 256; ++v)
                    if (v & (std::size_t{1} << bitpos)) table[v] |= table[v ^ (std::size_t{1} << bitpos)];
    }
}

}  // namespace corvel::speech::detail
