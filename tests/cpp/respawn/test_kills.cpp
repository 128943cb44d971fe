// Confirmed kills (death stamps, re-kill bounds, predictions) and the verdict and census lines.
#include "respawn_fixture.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

TEST_F(SpawnTest, TwoKillsOfASlotHarvestTheirGapWithinFiveToNineHundredSeconds) {
    struct Case {
        double gap;
        bool harvested;
    } cases[] = {{95.4, true}, {5.0, true}, {900.0, true}, {4.9, false}, {900.1, false}};
    for (const auto& c : cases) {
        rs::detail::reset_for_tests();
        rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {})}});
        rs::note_kill_confirmed(-9, "Marsh");
        const double first = clock::monotonic();
        clock_->advance(c.gap);
        rs::note_kill_confirmed(-9, "Marsh");
        const auto s = slot(-9);
        ASSERT_EQ(s.rekill.size(), c.harvested ? 1u : 0u) << c.gap;
        if (c.harvested) {
            EXPECT_NEAR(s.rekill[0], c.gap, 1e-6);
        }
        EXPECT_EQ(s.last_kill_at, first + c.gap);  // the stamp moves either way
        EXPECT_EQ(s.died_at, first + c.gap);
    }
    ASSERT_FALSE(lines_with("re-kill").empty());
    EXPECT_EQ(lines_with("re-kill")[0], "slot -9 ('Wolf') re-kill gap 95s (1 harvested)");
}

TEST_F(SpawnTest, AThirteenthReKillGapPushesOutTheOldest) {
    rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {})}});
    rs::note_kill_confirmed(-9, "Marsh");
    for (int i = 1; i <= 13; ++i) {
        clock_->advance(10.0 + i);
        rs::note_kill_confirmed(-9, "Marsh");
    }
    const auto rekill = slot(-9).rekill;
    ASSERT_EQ(rekill.size(), 12u);
    EXPECT_NEAR(rekill.front(), 12.0, 1e-6);
    EXPECT_NEAR(rekill.back(), 23.0, 1e-6);
}

TEST_F(SpawnTest, AKillPredictsARespawnOnlyForASlotWithAClock) {
    rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {})}, {-4, learned("Bat", {40, 50, 60}, {}, 3.4, 7.6)}});
    rs::note_kill_confirmed(-9, "Marsh");
    EXPECT_EQ(rs::detail::telemetry().predictions, 0);
    EXPECT_TRUE(slot(-9).died_at.has_value());
    rs::note_kill_confirmed(-4, "Marsh");
    EXPECT_EQ(rs::detail::telemetry().predictions, 1);
    EXPECT_EQ(lines_with("killed at"), (Lines{"'Bat' slot -4 killed at (3,8) \u2014 predicting respawn in ~50s"}));
}

TEST_F(SpawnTest, KillsOfUnknownSlotsMissingIdsOrEmptyMapsChangeNothing) {
    rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {})}});
    rs::note_kill_confirmed(-5, "Marsh");
    rs::note_kill_confirmed(std::nullopt, "Marsh");
    rs::note_kill_confirmed(-9, "");
    EXPECT_EQ(slot(-9), learned("Wolf", {}));
    EXPECT_EQ(rs::detail::slots_of("Marsh").size(), 1u);
}

TEST_F(SpawnTest, TheFirstKillOnAMapLoadsItsFileAndStampsTheStoredSlot) {
    put("Marsh", R"({"slots": {"-9": {"name": "Wolf", "tile": [1, 2], "seen_count": 4}}})");
    rs::note_kill_confirmed(rs::slot_id_of_text("-9"), "Marsh");
    EXPECT_TRUE(slot(-9).died_at.has_value());
    EXPECT_EQ(slot(-9).seen_count, 4);
}

TEST_F(SpawnTest, EntityIdsGivenAsTextAddressTheirSlotOrNone) {
    struct Case {
        const char* text;
        std::optional<long long> id;
    } cases[] = {{"-9", -9}, {" -9 ", -9}, {"17", 17}, {"abc", std::nullopt}, {"", std::nullopt}, {"-9.0", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(rs::slot_id_of_text(c.text), c.id) << c.text;
}

TEST_F(SpawnTest, TheVerdictLineComparesTheUpperMedianErrorWithFifteenSeconds) {
    struct Case {
        rs::Telemetry tm;
        std::string line;
    } cases[] = {
        {{7, 9, {}, 2, 1}, "telemetry: predictions 7, confirmed 0 (no observed respawns yet), unobserved 2, due-routes 1"},
        {{5, 3, {-20, 4, 12}, 1, 0},
         "telemetry: predictions 5, confirmed 3 (median |error| 12s), unobserved 1, due-routes 0 \u2014 CLOCK THEORY HOLDING"},
        {{5, 4, {-20, 4, 16, 30}, 0, 2},
         "telemetry: predictions 5, confirmed 4 (median |error| 20s), unobserved 0, due-routes 2 \u2014 clock errors HIGH "
         "\u2014 theory shaky"},
        {{1, 1, {15.0}, 0, 0},
         "telemetry: predictions 1, confirmed 1 (median |error| 15s), unobserved 0, due-routes 0 \u2014 CLOCK THEORY HOLDING"},
    };
    for (const auto& c : cases) {
        rs::detail::set_telemetry(c.tm);
        EXPECT_EQ(rs::detail::verdict_line(), c.line);
    }
}

TEST_F(SpawnTest, TheCensusLinePoolsSpeciesIgnoringCaseAndListsEachSpelling) {
    EXPECT_EQ(rs::detail::census_line("Marsh"),
              "census 'Marsh': 0 slots seen, 0 respawn sample(s) so far, no clock yet (a species needs 3)");
    rs::detail::set_slots("Marsh", {{-1, learned("Wolf", {30, 40})}, {-2, learned("Wolf", {50, 60})},
                                    {-3, learned("Bat", {20})}});
    EXPECT_EQ(rs::detail::census_line("Marsh"), "census 'Marsh': 3 slots, clocks: Wolf ~50s (from 4 samples)");
    rs::detail::set_slots("Marsh", {{-1, learned("wolf", {30})}, {-2, learned("Wolf", {32, 34})},
                                    {-3, learned("", {1, 2, 3})}, {-4, learned("Bat", {20, 21})}});
    EXPECT_EQ(rs::detail::census_line("Marsh"),
              "census 'Marsh': 4 slots, clocks: Wolf ~32s (from 3 samples); wolf ~32s (from 3 samples)");
    rs::detail::set_slots("Marsh", {{-4, learned("Bat", {20, 21}, {30, 30, 30})}});
    EXPECT_EQ(rs::detail::census_line("Marsh"),
              "census 'Marsh': 1 slots seen, 2 respawn sample(s) so far, no clock yet (a species needs 3)");
}

TEST_F(SpawnTest, TheCensusWritesAGameNameBareButNeverItsControlCharacters) {
    rs::detail::set_slots("Marsh", {{-1, learned("Bog\r\nRat\x1b[2J\a", {30, 40, 50})},
                                    {-2, learned(std::string("Old\0Boar", 8), {30, 40, 50})}});
    EXPECT_EQ(rs::detail::census_line("Marsh"),
              "census 'Marsh': 2 slots, clocks: Bog\\r\\nRat\\x1b[2J\\x07 ~40s (from 3 samples); "
              "Old\\x00Boar ~40s (from 3 samples)");
    scan({});
    for (const auto& line : file_lines()) EXPECT_EQ(line.find_first_of(std::string("\r\x1b\a\0", 4)), std::string::npos) << line;
}

}  // namespace
}  // namespace corvel::testing
