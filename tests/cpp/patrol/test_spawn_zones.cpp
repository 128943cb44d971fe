// The declared spawn rectangles: one load, one cache entry per normalised region, records without
// numeric bounds dropped with a line, and the exclusive elite ground with its overlap rule.
#include <cmath>
#include <optional>
#include <random>

#include "base/tile_limit.h"
#include "patrol/elite_lead.h"
#include "patrol/spawn_ground.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class SpawnZoneTest : public VisionTest {
protected:
    void SetUp() override {
        VisionTest::SetUp();
        write("index.json", R"({"by_name": {"reed marsh": 101, "old quarry": 102}, "by_id": {"101": "101 Reed Marsh.wall"}})");
    }
    void zones(const std::string& map_101) { write("spawn_zones.json", R"({"101": )" + map_101 + "}"); }
    static std::string rect(const char* type, double x1, double x2, double y1, double y2) {
        return std::string(R"({"type": ")") + type + R"(", "x1": )" + std::to_string(x1) + R"(, "x2": )" +
               std::to_string(x2) + R"(, "y1": )" + std::to_string(y1) + R"(, "y2": )" + std::to_string(y2) + "}";
    }
};

TEST_F(SpawnZoneTest, ARegionByNameOrIdInAnyCaseSharesOneEntryInFileOrder) {
    zones("[" + rect("boss", 1, 2, 3, 4) + "," + rect("normal", 10, 20, 10, 20) + "," + rect("odd", 0, 0, 0, 0) + "]");
    const auto& a = pt::spawn_zones("  REED Marsh ");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].type, "boss");
    EXPECT_EQ(a[2].type, "odd");
    EXPECT_EQ(&pt::spawn_zones("reed marsh"), &a);
    EXPECT_EQ(pt::spawn_zones("101").size(), 3u);
    EXPECT_TRUE(pt::spawn_zones("Old Quarry").empty()) << "a map the file lacks";
    EXPECT_TRUE(pt::spawn_zones("").empty());
}

TEST_F(SpawnZoneTest, TheFileIsReadOncePerProcess) {
    zones("[" + rect("elite", 1, 2, 3, 4) + "]");
    EXPECT_EQ(pt::spawn_zones("101").size(), 1u);
    zones("[]");
    EXPECT_EQ(pt::spawn_zones("101").size(), 1u);
    EXPECT_EQ(pt::spawn_zones("reed marsh").size(), 1u) << "a new region text still reads the loaded file";
}

TEST_F(SpawnZoneTest, AMissingOrBrokenFileMeansNoZonesAnywhere) {
    const std::string deep = R"({"101": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
    for (const std::optional<std::string>& bytes :
         {std::optional<std::string>(), std::optional<std::string>("{not json"), std::optional<std::string>("[1, 2]"),
          std::optional<std::string>(deep)}) {
        pt::detail::reset_spawn_zones_for_tests();
        std::error_code ec;
        fs::remove(map_dir_ / "spawn_zones.json", ec);
        if (bytes) write("spawn_zones.json", *bytes);
        const std::string what = bytes ? bytes->substr(0, 20) : "<missing>";
        EXPECT_TRUE(pt::spawn_zones("101").empty()) << what;
        EXPECT_TRUE(pt::exclusive_elite_rects("101").empty()) << what;
    }
}

TEST_F(SpawnZoneTest, RecordsWithoutNumericBoundsAreDroppedAndLogged) {
    write("spawn_zones.json",
          R"({"101": [{"type": "elite", "x1": 5, "x2": 9, "y1": 5, "y2": 9},
                      {"type": "normal", "x1": "7", "x2": 20, "y1": 0, "y2": 20},
                      {"type": "normal", "x2": 20, "y1": 0, "y2": 20},
                      "junk",
                      {"type": "small", "x1": 30, "x2": 40, "y1": 30, "y2": 40}],
              "102": {"type": "elite"}})");
    const auto& z = pt::spawn_zones("101");
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1].type, "small");
    EXPECT_EQ(pt::exclusive_elite_rects("101"), (std::vector<TileRect>{{5, 9, 5, 9}}))
        << "the broken normal rectangles disqualify nothing";
    const auto lines = console_lines();
    ASSERT_EQ(lines.size(), 4u) << console_.text();
    EXPECT_TRUE(lines[0].starts_with("[hunt]  spawn_zones.json: map 101 record 1 skipped")) << lines[0];
    EXPECT_TRUE(lines[2].starts_with("[hunt]  spawn_zones.json: map 101 record 3 skipped")) << lines[2];
    EXPECT_EQ(lines[3], "[hunt]  spawn_zones.json: map 102 is not a list of rectangles \u2014 no spawn zones for it");
}

TEST_F(SpawnZoneTest, OnlyOrdinaryRectanglesDisqualifyEliteOnesAndTouchingCounts) {
    struct Case {
        const char* what;
        std::vector<std::string> rects;
        std::vector<TileRect> exclusive;
    } cases[] = {
        {"last column on the normal's first", {rect("elite", 0, 10, 0, 10), rect("normal", 10, 20, 5, 15)}, {}},
        {"one column before it", {rect("elite", 0, 9, 0, 10), rect("normal", 10, 20, 5, 15)}, {{0, 9, 0, 10}}},
        {"a small one disqualifies too", {rect("big_elite", 0, 10, 0, 10), rect("small", 5, 6, 5, 6)}, {}},
        {"super and boss do not", {rect("elite", 0, 10, 0, 10), rect("super", 0, 99, 0, 99), rect("boss", 2, 3, 2, 3)},
         {{0, 10, 0, 10}}},
        {"a lone super is never elite ground", {rect("super", 0, 10, 0, 10)}, {}},
        {"twins, sorted", {rect("elite", 50, 60, 0, 5), rect("elite", 1, 2, 0, 5), rect("elite", 1, 2, 0, 5)},
         {{1, 2, 0, 5}, {1, 2, 0, 5}, {50, 60, 0, 5}}},
        {"fractions compared as stored, truncated in the answer",
         {rect("elite", 0.5, 9.9, 0, 3), rect("normal", 9.95, 20, 0, 3)}, {{0, 9, 0, 3}}},
    };
    for (const auto& c : cases) {
        pt::detail::reset_spawn_zones_for_tests();
        std::string list = "[";
        for (std::size_t i = 0; i < c.rects.size(); ++i) list += (i ? "," : "") + c.rects[i];
        zones(list + "]");
        EXPECT_EQ(pt::exclusive_elite_rects("Reed Marsh"), c.exclusive) << c.what;
    }
}

TEST_F(SpawnZoneTest, ABoundBeyondAnyMapDropsItsRecordWithALine) {
    zones(R"([{"type": "elite", "x1": 3e9, "x2": 3.1e9, "y1": 0, "y2": 10},
              {"type": "normal", "x1": 0, "x2": 10, "y1": -1e300, "y2": 10},
              {"type": "elite", "x1": -1000000, "x2": 1000000, "y1": 0, "y2": 10},
              {"type": "normal", "x1": 0, "x2": 1e400, "y1": 0, "y2": 10}])");
    const auto& z = pt::spawn_zones("101");
    ASSERT_EQ(z.size(), 1u) << "a bound right at the limit still reads";
    EXPECT_EQ(z[0].x1, -1000000);
    const auto lines = console_lines();
    ASSERT_EQ(lines.size(), 3u) << console_.text();
    EXPECT_TRUE(lines[2].starts_with("[hunt]  spawn_zones.json: map 101 record 3 skipped \u2014 it lacks numeric"))
        << "a bound no double holds: " << lines[2];
    EXPECT_EQ(lines[0], "[hunt]  spawn_zones.json: map 101 record 0 skipped \u2014 a bound lies beyond any map: "
                        "{\"type\":\"elite\",\"x1\":3000000000.0,\"x2\":3100000000.0,\"y1\":0,\"y2\":10}");
    EXPECT_TRUE(lines[1].starts_with("[hunt]  spawn_zones.json: map 101 record 1 skipped \u2014 a bound lies beyond"));
}

// Extreme numbers in every bound: what loads lies within reach of an int, and every reader of the
// rectangles (exclusive ground, spawn centre and reach, elite tagging, the elite lead) works on it
// without overflow. Run under -fsanitize=undefined this is the check that no conversion is undefined.
TEST_F(SpawnZoneTest, ExtremeBoundsAreRefusedWhereTheyAreReadAndEveryReaderStaysDefined) {
    const std::vector<std::string> values = {"0", "-5", "1000000", "-1000000", "1000000.5", "3e9", "-3e9", "1e300",
                                             "-1e300", "9223372036854775807", "-9223372036854775808",
                                             "18446744073709551615", "2147483648", "4.9e-324", "1.7976931348623157e308"};
    const char* types[] = {"elite", "big_elite", "super", "normal", "small", "boss"};
    std::mt19937 rng(7);  // fixed: a failure reproduces
    for (int round = 0; round < 150; ++round) {
        pt::detail::reset_spawn_zones_for_tests();
        std::string list = "[";
        for (int r = 0; r < 4; ++r) {
            list += std::string(r ? "," : "") + R"({"type": ")" + types[rng() % 6] + "\"";
            for (const char* k : {"x1", "x2", "y1", "y2"}) list += std::string(", \"") + k + "\": " + values[rng() % values.size()];
            list += "}";
        }
        zones(list + "]");
        for (const auto& z : pt::spawn_zones("101"))
            for (double b : {z.x1, z.x2, z.y1, z.y2}) EXPECT_LE(std::fabs(b), TILE_COORD_LIMIT) << list;
        pt::exclusive_elite_rects("101");
        pt::spawn_centre("101");
        pt::spawn_reach("101", TilePos{5, 5});
        pt::elite_lead_points("Reed Marsh");
        wire::MobEntry mob{.id = -1, .hp = 5, .wx = 100000, .wy = 100000, .name = "Bog Rat"};
        std::vector<pt::HuntCandidate> c{{.mob = &mob, .d = 20.0}};
        pt::tag_elite_candidates(c, 100, 100, 100000, 100000, 1000, "Reed Marsh");
    }
}

}  // namespace
}  // namespace corvel::testing
