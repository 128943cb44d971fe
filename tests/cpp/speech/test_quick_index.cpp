// The block-at-a-time quick test must give, for every line, exactly the handlers that quick_pass
// gives one at a time: a handler it drops would never hear its line, one it adds only costs a search.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/regex.h"
#include "speech/prefilter.h"
#include "speech/quick_index.h"

namespace corvel::speech::detail {
namespace {

std::uint64_t one_at_a_time(const std::vector<const Prefilter*>& filters, std::size_t block, const LineBits& bits) {
    std::uint64_t pass = 0;
    for (std::size_t i = block * 64; i < filters.size() && i < block * 64 + 64; ++i)
        if (quick_pass(*filters[i], bits)) pass |= std::uint64_t{1} << (i - block * 64);
    return pass;
}

TEST(QuickIndex, AgreesWithTheTestOfEachFilterOnRandomFiltersAndLines) {
    std::mt19937_64 rng(77);
    // Filters as real patterns make them, and random ones with every first- and last-byte rule and up
    // to a dozen required members, over more than one block.
    std::vector<Prefilter> owned;
    for (const char* p : {"about to damage$", "^You were killed by (.*?)$", R"(^(\d+);(\d+)$)", "Moral Mode",
                          R"(\bHP\b)", "^W", "(?:x|y)", "caf\u00e9", R"(\d HP$)", R"(;(\d+)$)"})
        for (unsigned flags : {unsigned{Regex::NONE}, unsigned{Regex::IGNORECASE}}) owned.push_back(make_prefilter(p, flags));
    while (owned.size() < 150) {
        Prefilter f;
        for (int k = static_cast<int>(rng() % 13); k > 0; --k) f.bytes.bits |= std::uint64_t{1} << (rng() % 64);
        switch (rng() % 4) {
            case 0: break;
            case 1: f.first_members = std::uint64_t{1} << (rng() % 64); break;
            default: f.first_members = rng() & rng(); break;
        }
        switch (rng() % 3) {
            case 0: break;
            case 1: f.last_members = std::uint64_t{1} << (rng() % 64); break;
            default: f.last_members = rng() & rng(); break;
        }
        f.caseless = rng() % 2;
        owned.push_back(f);
    }
    std::vector<const Prefilter*> filters;
    for (const Prefilter& f : owned) filters.push_back(&f);
    const QuickIndex index(filters);
    ASSERT_EQ(index.blocks(), 3u);

    const std::string alphabet = "abcdeHPWYxyz0123456789 ;:,.-'()%/!?#@~\x01\n";
    int non_ascii = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        for (int n = static_cast<int>(rng() % 40); n >= 0; --n) line += alphabet[rng() % alphabet.size()];
        if (rng() % 4 == 0) {
            line.insert(rng() % (line.size() + 1), "\u00e9");
            ++non_ascii;
        }
        const LineView view(line);
        const LineBits bits(view);
        for (std::size_t block = 0; block < index.blocks(); ++block)
            ASSERT_EQ(index.candidates(block, bits), one_at_a_time(filters, block, bits))
                << "line \"" << line << "\" block " << block;
    }
    EXPECT_GT(non_ascii, 500);
}

}  // namespace
}  // namespace corvel::speech::detail
