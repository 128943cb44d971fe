#pragma once
// The quick test of up to 64 handlers at once. quick_pass asks, per handler, whether the line's byte
// set covers the filter's and whether its first byte passes the first-byte rule; a farming run asks it
// of 30 handlers for every line. Here the answer for a whole block comes from ten table lookups: one
// per byte of the line's 64-bit byte set (the handlers whose required bits within that byte the line
// has) and one each for the members of its first and last bytes, ANDed together.
//
//   QuickIndex index(filters);                       // when the handler list changes
//   std::uint64_t pass = index.candidates(0, bits);  // bit i: filter i passes quick_pass
#include <array>
#include <cstdint>
#include <vector>

#include "speech/prefilter.h"

namespace corvel::speech::detail {

class QuickIndex {
public:
    QuickIndex() = default;
    explicit QuickIndex(const std::vector<const Prefilter*>& filters);

    std::size_t blocks() const { return blocks_.size(); }
    // quick_pass of filters [64 * block, 64 * block + 64) as one mask, bit i for filter 64 * block + i.
    std::uint64_t candidates(std::size_t block, const LineBits& line) const {
        const Block& b = blocks_[block];
        std::uint64_t pass = b.first[line.first == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(line.first))];
        pass &= b.last[line.last == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(line.last))];
        for (std::size_t k = 0; k < 8; ++k) pass &= b.bytes[k][(line.bytes >> (8 * k)) & 0xff];
        // A line with bytes above ASCII gives caseless filters every bit: they all pass.
        if (line.first_caseless != line.first) pass = (pass & ~b.caseless) | b.caseless;
        return pass;
    }

private:
    struct Block {
        std::array<std::array<std::uint64_t, 256>, 8> bytes{};
        std::array<std::uint64_t, 65> first{};  // by the first byte's member; 64: an empty line
        std::array<std::uint64_t, 65> last{};   // by the last byte's member; 64: nothing before "$"
        std::uint64_t caseless = 0;
    };
    std::vector<Block> blocks_;
};

}  // namespace corvel::speech::detail
