// The heat-map file text: what the writer puts down byte for byte, and what the lenient reader
// makes of any JSON object, up to the first member it cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "patrol/heat_file.h"

namespace corvel::patrol {
namespace {

using Entries = std::vector<std::pair<std::pair<int, int>, long long>>;

HotspotMap heat_file_map(const Entries& entries) {
    HotspotMap m;
    for (const auto& [b, n] : entries) m.add({b.first, b.second}, n);
    return m;
}

Entries entries_of(const HotspotMap& m) {
    Entries out;
    for (const auto& [b, n] : m) out.push_back({{b.bx, b.by}, n});
    return out;
}

// The text with the platform's line end in place of each "\n".
std::string platform(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += HOT_LINE_END;
        else out += c;
    }
    return out;
}

TEST(HeatFile, TheWriterPutsOneMemberALineInIntegerOrder) {
    struct Case {
        const char* name;
        Entries map;  // in the map's own order
        std::string text;
    } cases[] = {
        {"empty", {}, "{}"},
        {"one bucket", {{{0, 0}, 1}}, "{\n\"0,0\": 1\n}"},
        {"2,9 before 2,10 whatever the map's order", {{{2, 10}, 2}, {{2, 9}, 1}}, "{\n\"2,9\": 1,\n\"2,10\": 2\n}"},
        {"bx first, then by, minus signs kept",
         {{{10, 0}, 3}, {{-1, 0}, 1}, {{9, 5}, 7}, {{-1, -20}, 4}},
         "{\n\"-1,-20\": 4,\n\"-1,0\": 1,\n\"9,5\": 7,\n\"10,0\": 3\n}"},
        {"large counts in full", {{{1, 1}, 123456789012LL}}, "{\n\"1,1\": 123456789012\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(hot_text(heat_file_map(c.map)), platform(c.text)) << c.name;
}

TEST(HeatFile, AWrittenFileReadsBackToTheSameMap) {
    const HotspotMap m = heat_file_map({{{-3, 4}, 2}, {{0, 0}, 9}, {{0, 7}, 1}, {{12, -1}, 40}});  // already in file order
    const HotRead got = parse_hot_text(hot_text(m));
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.map, m);
}

TEST(HeatFile, TheReaderTakesAnyObjectUpToItsFirstBadMember) {
    struct Case {
        const char* name;
        std::string text;
        Entries want;
        bool fault;
    } cases[] = {
        {"any layout and line end", "{ \"3,4\" :5 ,\r\n\t\"-1,0\":1}", {{{3, 4}, 5}, {{-1, 0}, 1}}, false},
        {"blanks around the parts of a key", R"({" 4 , -5 ": 6})", {{{4, -5}, 6}}, false},
        {"empty object", "{}", {}, false},
        {"a fraction is cut toward zero, text and booleans convert",
         R"({"0,0": 2.9, "0,1": -2.9, "0,2": "7", "0,3": true})",
         {{{0, 0}, 2}, {{0, 1}, -2}, {{0, 2}, 7}, {{0, 3}, 1}},
         false},
        {"a bucket named twice keeps its place and the later count", R"({"1,1": 1, "2,2": 5, " 1,1": 9})",
         {{{1, 1}, 9}, {{2, 2}, 5}},
         false},
        {"a three-part key ends the read", R"({"0,0": 1, "0,1": 2, "0,1,2": 3, "0,3": 4})",
         {{{0, 0}, 1}, {{0, 1}, 2}},
         true},
        {"a one-part key", R"({"0,0": 1, "7": 2})", {{{0, 0}, 1}}, true},
        {"a key that is not integers", R"({"1.5,2": 1})", {}, true},
        {"a count that does not convert", R"({"0,0": 1, "0,1": null, "0,2": 3})", {{{0, 0}, 1}}, true},
        {"a count in text that is no integer", R"({"0,0": "2.5"})", {}, true},
        {"a list at the top", "[1, 2]", {}, true},
        {"not JSON", R"({"0,0": )", {}, true},
        {"not UTF-8", "{\"0,0\": 1, \"\xff\": 2}", {}, true},
        // Hostile files: nesting that once overflowed the stack, a number no double holds.
        {"arrays nested 20000 deep", std::string(20000, '[') + std::string(20000, ']'), {}, true},
        {"objects nested 20000 deep under a good member",
         "{\"0,0\": 1, \"0,1\": " + std::string(20000, '[') + std::string(20000, ']') + "}", {}, true},
        {"a count beyond a double is no count", R"({"0,0": 1, "0,1": 1e400, "0,2": 3})", {{{0, 0}, 1}}, true},
    };
    for (const auto& c : cases) {
        const HotRead got = parse_hot_text(c.text);
        EXPECT_EQ(entries_of(got.map), c.want) << c.name;
        EXPECT_EQ(got.error.has_value(), c.fault) << c.name;
        if (got.error) {
            EXPECT_FALSE(got.error->empty()) << c.name << ": a fault says what it was";
        }
    }
}

// Extreme numbers in every place a heat-map file holds one: whatever the reader keeps lies in range,
// and the map's own arithmetic on it (the centre a route visits, the total, one more kill) stays
// defined. Run under -fsanitize=undefined this is the check that none of it overflows.
TEST(HeatFile, ExtremeNumbersAreRefusedWhereTheyAreReadAndNothingOverflows) {
    const std::vector<std::string> coords = {"0", "-1", "50000", "-50000", "50001", "2147483647", "-2147483648",
                                             "107374183", "9223372036854775807", "-9223372036854775808",
                                             "99999999999999999999"};
    const std::vector<std::string> counts = {"0", "1", "-1", "9223372036854775807", "-9223372036854775808",
                                             "18446744073709551615", "99999999999999999999", "1e300", "-1e300",
                                             "1e15", "1000000000000001", "4.9e-324", "\"9223372036854775807\"",
                                             "\"1e300\"", "true"};
    std::mt19937 rng(20240611);  // fixed: a failure reproduces
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    for (int round = 0; round < 400; ++round) {
        std::string text = "{";
        for (int m = 0; m < 6; ++m)
            text += (m ? ", " : "") + std::string("\"") + pick(coords) + "," + pick(coords) + "\": " + pick(counts);
        text += "}";
        HotRead got = parse_hot_text(text);
        for (const auto& [b, n] : got.map) {
            EXPECT_LE(std::llabs(b.bx), HOT_BUCKET_COORD_LIMIT) << text;
            EXPECT_LE(std::llabs(b.by), HOT_BUCKET_COORD_LIMIT) << text;
            EXPECT_LE(n, HOT_COUNT_LIMIT) << text;
            EXPECT_GE(n, -HOT_COUNT_LIMIT) << text;
            const TilePos c = bucket_centre(b);
            EXPECT_EQ(c.x, b.bx * HOT_BUCKET + HOT_BUCKET / 2) << text;
        }
        auto sorted = [](const HotspotMap& m) {
            Entries e = entries_of(m);
            std::sort(e.begin(), e.end());
            return e;
        };
        EXPECT_EQ(sorted(parse_hot_text(hot_text(got.map)).map), sorted(got.map)) << "what was kept reads back";
        got.map.total();
        for (const auto& e : std::vector<HotspotMap::Entry>(got.map.entries())) got.map.add(e.first);
    }
}

TEST(HeatFile, AMapBuiltByHandHoldsItsArithmeticAtTheLimits) {
    constexpr long long MAX = std::numeric_limits<long long>::max(), MIN = std::numeric_limits<long long>::min();
    HotspotMap m;
    m.add({1, 1}, MAX);
    m.add({1, 1});
    EXPECT_EQ(m.count({1, 1}), MAX) << "one more kill does not wrap";
    m.add({2, 2}, MAX);
    EXPECT_EQ(m.total(), MAX);
    m.set({3, 3}, MIN);
    m.add({3, 3}, -1);
    EXPECT_EQ(m.count({3, 3}), MIN);
    struct Case {
        Bucket b;
        TilePos centre;
    } cases[] = {
        {{0, -1}, {10, -10}},
        {{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
         {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}},
    };
    for (const auto& c : cases) EXPECT_EQ(bucket_centre(c.b), c.centre) << c.b.bx;
    EXPECT_EQ(bucket_of(MIN, MAX), (Bucket{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}));
    EXPECT_EQ(bucket_of(-21, 39), (Bucket{-2, 1}));
}

}  // namespace
}  // namespace corvel::patrol
