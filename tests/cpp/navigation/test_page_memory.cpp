// Whole pages from the system read as zeros and take memory only where they are touched: the long-route
// search leaves its box-sized bit arrays unfilled on that account, so a search that reaches a corner of
// a large box holds the pages of that corner only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "navigation/page_memory.h"

namespace corvel::testing {
namespace {

namespace nav = corvel::navigation;

#if defined(__linux__)
// The calling process's resident bytes.
std::size_t resident_bytes() {
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
#endif

TEST(PageMemory, WholePagesTakeMemoryOnlyWhereTouchedAndReadAsZeros) {
    constexpr std::size_t BYTES = 16u << 20;
#if defined(__linux__)
    const std::size_t before = resident_bytes();
#endif
    auto* words = static_cast<std::uint64_t*>(nav::take_whole_pages(BYTES));
    const std::size_t n = BYTES / sizeof(std::uint64_t);
    words[0] = 1;
    words[n / 2] = 2;
#if defined(__linux__)
    // Two pages written (a kernel that backs the block with huge pages shows more, still far under it).
    EXPECT_LT(resident_bytes(), before + BYTES / 4) << "an untouched page of the block is resident";
#endif
    std::uint64_t seen = 0;
    for (std::size_t i = 1; i < n; i += 509) seen |= words[i];  // every page, past the two words written
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[n / 2], 2u);
    nav::give_whole_pages(words, BYTES);
}

}  // namespace
}  // namespace corvel::testing
