// Numbers in a spawns file that read but lie out of range: the slot is refused where it is read with
// one line for the load, the file is kept before its rewrite, every earlier broken copy stays, and
// no answer of the clock (due points, camp site, census, save) can overflow on what was kept.
#include <cmath>
#include <limits>
#include <random>

#include "base/tile_limit.h"
#include "respawn_fixture.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

TEST_F(SpawnTest, ASlotWithANumberOutOfRangeIsRefusedWithOneLineAndTheFileKeptBeforeItsRewrite) {
    const std::string stored = R"({"v": 1, "slots": {
        "-1": {"name": "Bat", "tile": [1, 2], "seen_count": 9223372036854775807},
        "-2": {"name": "Bat", "tile": [1, 2], "seen_count": 1e300},
        "-3": {"name": "Bat", "tile": ["1e300", 2], "seen_count": 2},
        "-4": {"name": "Bat", "tile": [1, 3e9], "seen_count": 2},
        "-5": {"name": "Wolf", "tile": [7, 8], "seen_count": 1000000000000000},
        "-6": {"name": "Bat", "tile": [1, 2], "seen_count": -9223372036854775808}}})";
    put("Marsh", stored);
    rs::detail::load_region("Marsh");
    const auto slots = rs::detail::slots_of("Marsh");
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].first, -5) << "a count right at the limit still reads";
    EXPECT_EQ(lines_with("out of range"),
              (Lines{"skipped 5 spawn slot(s) of 'Marsh' with numbers out of range "
                     "(first slot -1: seen_count 9223372036854775807 is out of range)"}));

    scan({{-5, "Wolf", 7, 8}});
    EXPECT_EQ(slot(-5).seen_count, 1000000000000000) << "held at the limit, never wrapped";
    EXPECT_EQ(read(fs::path(spawns_file().string() + ".broken")), stored);
    EXPECT_EQ(lines_with("kept as").size(), 1u);
}

TEST_F(SpawnTest, EveryFailedLoadKeepsItsOwnBrokenCopy) {
    put("Marsh", "first damage");
    scan({{-9, "Bat", 1, 1}});
    rs::detail::reset_for_tests();  // a later process finds its file broken again
    put("Marsh", "second damage");
    scan({{-9, "Bat", 1, 1}});
    EXPECT_EQ(read(fs::path(spawns_file().string() + ".broken")), "first damage");
    EXPECT_EQ(read(fs::path(spawns_file().string() + ".broken.2")), "second damage");
}

// Extreme numbers in every numeric field of a slot, then every answer and a save on what loaded.
// Run under -fsanitize=undefined this is the check that no conversion or addition is undefined.
TEST_F(SpawnTest, ExtremeNumbersInAnyFieldLeaveEveryAnswerDefined) {
    const std::vector<std::string> values = {"0", "7", "-7", "2.7", "1000000", "-1000000", "3e9", "1e300", "-1e300",
                                             "9223372036854775807", "-9223372036854775808", "18446744073709551615",
                                             "99999999999999999999", "4.9e-324", "\"1e300\"", "\"9223372036854775807\"",
                                             "\"nan\"", "\"inf\"", "true"};
    std::mt19937 rng(11);  // fixed: a failure reproduces
    auto any = [&] { return values[rng() % values.size()]; };
    for (int round = 0; round < 200; ++round) {
        rs::detail::reset_for_tests();
        std::string text = R"({"v": 1, "slots": {)";
        for (int i = 1; i <= 4; ++i)
            text += std::string(i > 1 ? "," : "") + "\"-" + std::to_string(i) + "\": {\"name\": \"Bat\", \"tile\": [" +
                    any() + ", " + any() + "], \"samples\": [" + any() + ", 60, 60, 60], \"rekill\": [" + any() +
                    "], \"seen_count\": " + any() + "}";
        put("Marsh", text + "}}");
        rs::detail::load_region("Marsh");
        for (const auto& [id, s] : rs::detail::slots_of("Marsh")) {
            EXPECT_TRUE(tile_coord_ok(s.tile_x) && tile_coord_ok(s.tile_y)) << text;
            EXPECT_TRUE(s.seen_count >= -rs::SEEN_COUNT_LIMIT && s.seen_count <= rs::SEEN_COUNT_LIMIT) << text;
        }
        for (long long id = -1; id >= -4; --id) rs::note_kill_confirmed(id, "Marsh");
        for (const auto& p : rs::due_points("Marsh", 1e9, 10)) EXPECT_LE(std::llabs(p.x), 1'000'000) << text;
        if (auto camp = rs::best_camp("Marsh")) {
            EXPECT_LE(std::llabs(camp->cx), 1'000'000) << text;
        }
        scan({{-1, "Bat", 1, 1}, {-2, "Bat", 3, 3}});
        rs::detail::census_line("Marsh");
        rs::detail::save_region("Marsh", true);
    }
}

TEST_F(SpawnTest, AStoreSetByHandAtTheLimitsNeitherWrapsNorConvertsOutOfRange) {
    rs::SpawnSlot full = learned("Bat", {60, 60, 60}, {}, 1e300, -1e300);
    full.seen_count = std::numeric_limits<long long>::max();
    full.died_at = clock::monotonic();
    rs::SpawnSlot wolf = learned("Wolf", {60, 60, 60}, {}, 4, 4);
    wolf.seen_count = std::numeric_limits<long long>::max();
    rs::detail::set_slots("Marsh", {{-1, full}, {-2, wolf}});
    EXPECT_TRUE(rs::due_points("Marsh", 1e9).empty()) << "a tile beyond any map is no point to walk to";
    scan({{-2, "Wolf", 4, 4}});
    EXPECT_EQ(slot(-2).seen_count, std::numeric_limits<long long>::max());
    const auto camp = rs::best_camp("Marsh");
    ASSERT_TRUE(camp);
    EXPECT_EQ(camp->cx, 4);
}

TEST_F(SpawnTest, ASightingBeyondAnyMapMakesNoSlot) {
    std::vector<rs::Sighting> far{{-1, "Bat", 1e18, 0.0}, {-2, "Wolf", 3.0, 3.0}};
    rs::observe(std::span<const rs::Sighting>(far), 0.0, 0.0, 0.0, 0.0, 1e-300, "Marsh");
    EXPECT_FALSE(has_slot(-1));
    EXPECT_FALSE(has_slot(-2)) << "3 world units at 1e-300 units a tile lie beyond any map too";
    rs::observe(std::span<const rs::Sighting>(far), 0.0, 0.0, 0.0, 0.0, 1.0, "Marsh");
    EXPECT_FALSE(has_slot(-1));
    EXPECT_TRUE(has_slot(-2));
}

}  // namespace
}  // namespace corvel::testing
