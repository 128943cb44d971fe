// Observation: sightings and tile estimates, deaths inferred from absence, respawns turned into
// samples, bounds or nothing, the prediction check, give-ups and the confirmed-kill hand-over.
#include "respawn_fixture.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

class ObserveTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        t0_ = clock::monotonic();
    }
    // Seconds since the test began, as an absolute clock reading.
    double at(double s) const { return t0_ + s; }
    void to(double s) { clock_->advance(at(s) - clock::monotonic()); }

    // A Wolf slot on (5, 5) that died at 40 s and has been missed since.
    void dead_wolf(std::vector<double> samples = {}) {
        rs::SpawnSlot s = learned("Wolf", std::move(samples), {}, 5.0, 5.0);
        s.last_seen = at(1.0);
        s.died_at = at(40.0);
        s.vanished = true;
        rs::detail::set_slots("Marsh", {{-9, s}});
    }

    double t0_ = 0.0;
};

TEST_F(ObserveTest, NoMapOrNoPositiveScaleChangesNothing) {
    const std::vector<rs::Sighting> mobs{{-9, "Wolf", 5.0, 5.0}};
    for (double scale : {0.0, -1000.0}) rs::observe(std::span<const rs::Sighting>(mobs), 0, 0, 0, 0, scale, "Marsh");
    rs::observe(std::span<const rs::Sighting>(mobs), 0, 0, 0, 0, 1.0, "");
    EXPECT_TRUE(rs::detail::regions().empty());
    EXPECT_TRUE(file_lines().empty());
}

TEST_F(ObserveTest, OnlyNamedMonstersWithNegativeIdsBecomeSlots) {
    scan({{0, "Bat", 1, 1}, {17, "Bat", 1, 1}, {-3, "   ", 1, 1}, {-9, " Wolf ", 12, -4}});
    const auto slots = rs::detail::slots_of("Marsh");
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].first, -9);
    EXPECT_EQ(slots[0].second.name, "Wolf");
    EXPECT_EQ(slots[0].second.seen_count, 1);
    EXPECT_EQ(slots[0].second.last_seen, at(0));
}

TEST_F(ObserveTest, TheTileIsTheCharactersTilePlusTheWorldOffsetOverTheScale) {
    const std::vector<rs::Sighting> mobs{{-9, "Wolf", 152000.0 + 3600.0, 98000.0 - 1800.0}};
    rs::observe(std::span<const rs::Sighting>(mobs), 152, 98, 152000, 98000, 1800.0, "Marsh");
    EXPECT_DOUBLE_EQ(slot(-9).tile_x, 154.0);
    EXPECT_DOUBLE_EQ(slot(-9).tile_y, 97.0);
}

TEST_F(ObserveTest, ASightingWhileAliveMovesTheEstimateATenthOfTheWay) {
    scan({{-9, "Wolf", 0, 0}});
    scan({{-9, "wolf", 10, 0}});
    EXPECT_DOUBLE_EQ(slot(-9).tile_x, 1.0);
    EXPECT_EQ(slot(-9).name, "wolf");
    EXPECT_EQ(slot(-9).seen_count, 2);
}

TEST_F(ObserveTest, ThreeMissingScansWithinFortyTilesDateTheDeathToTheLastSighting) {
    struct Case {
        double distance;
        bool dies;
    } cases[] = {{30.0, true}, {40.0, true}, {41.0, false}};
    for (const auto& c : cases) {
        rs::detail::reset_for_tests();
        const double seen_at = clock::monotonic();
        scan({{-9, "Wolf", c.distance, 0}});
        for (int i = 0; i < 3; ++i) {
            clock_->advance(2.0);
            EXPECT_FALSE(slot(-9).died_at.has_value()) << c.distance << " scan " << i;
            scan({});
        }
        EXPECT_EQ(slot(-9).died_at, c.dies ? std::optional<double>(seen_at) : std::nullopt) << c.distance;
        EXPECT_EQ(slot(-9).vanished, c.dies);
        EXPECT_EQ(slot(-9).absent, 0);
    }
}

TEST_F(ObserveTest, AnEntryWithABlankNameCountsAsMissing) {
    scan({{-9, "Wolf", 1, 1}});
    for (int i = 0; i < 3; ++i) scan({{-9, "  ", 1, 1}});
    EXPECT_TRUE(slot(-9).died_at.has_value());
}

TEST_F(ObserveTest, SlotsLoadedFromTheFileAreNotMissedBeforeTheirFirstSightingOfTheRun) {
    put("Marsh", R"({"slots": {"-9": {"name": "Wolf", "tile": [1, 1], "seen_count": 3}}})");
    for (int i = 0; i < 4; ++i) scan({});
    EXPECT_FALSE(slot(-9).died_at.has_value());
    EXPECT_EQ(slot(-9).absent, 0);
}

TEST_F(ObserveTest, ARespawnBracketedWithinTwentySecondsIsASampleAtTheBracketsMidpoint) {
    dead_wolf();
    to(100.0);
    scan({});  // the point found empty, the character within 40 tiles
    EXPECT_EQ(slot(-9).no_spawn_at, at(100.0));
    to(110.0);
    scan({{-9, "Wolf", 6, 5}});
    const auto s = slot(-9);
    EXPECT_EQ(s.samples, (std::vector<double>{65.0}));
    EXPECT_FALSE(s.died_at.has_value());
    EXPECT_FALSE(s.no_spawn_at.has_value());
    EXPECT_FALSE(s.vanished);
    EXPECT_DOUBLE_EQ(s.tile_x, 5.5);  // a matched respawn meets the sighting half way
    EXPECT_EQ(lines_with("respawned"), (Lines{"'Wolf' respawned after 65s at (6,5) \u2014 1 sample(s), clock needs 3"}));
}

TEST_F(ObserveTest, ADeadSlotIsFoundEmptyOnlyFromWithinFortyTiles) {
    struct Case {
        double px;  // the character on (px, 5), the Wolf's point on (5, 5)
        bool found_empty;
    } cases[] = {{45.0, true}, {46.0, false}, {120.0, false}};
    for (const auto& c : cases) {
        dead_wolf();
        to(100.0);
        scan({}, c.px, 5.0);
        EXPECT_EQ(slot(-9).no_spawn_at, c.found_empty ? std::optional<double>(at(100.0)) : std::nullopt) << c.px;
        EXPECT_TRUE(slot(-9).vanished) << c.px;
    }
}

TEST_F(ObserveTest, ALooseBracketOnlyBoundsThePeriod) {
    struct Case {
        const char* what;
        std::optional<double> empty_scan_at;  // set directly: when the point was last found empty
        double back_at;
        std::vector<double> rekill;
    } cases[] = {
        {"empty 25 s before", 85.0, 110.0, {70.0}},
        {"empty before the death", 30.0, 110.0, {70.0}},
        {"never found empty", std::nullopt, 110.0, {70.0}},
        {"back 4 s after the death", std::nullopt, 44.0, {}},
        {"back 901 s after the death", std::nullopt, 941.0, {}},
    };
    for (const auto& c : cases) {
        rs::detail::reset_for_tests();
        dead_wolf();
        auto slots = rs::detail::slots_of("Marsh");
        ASSERT_FALSE(slots.empty());
        if (c.empty_scan_at) slots[0].second.no_spawn_at = at(*c.empty_scan_at);
        rs::detail::set_slots("Marsh", slots);
        to(c.back_at);
        scan({{-9, "Wolf", 5, 5}});
        EXPECT_TRUE(slot(-9).samples.empty()) << c.what;
        EXPECT_EQ(slot(-9).rekill, c.rekill) << c.what;
        EXPECT_FALSE(slot(-9).died_at.has_value()) << c.what;
    }
}

TEST_F(ObserveTest, ATightSampleOutsideFiveToThreeHundredSecondsIsRejectedWithALine) {
    struct Case {
        double empty_at, back_at;
        const char* line;
    } cases[] = {
        {41.0, 45.0, "sample rejected for slot -9 ('Wolf'): delta 3s outside 5..300s, d_tile 0.0"},
        {355.0, 365.0, "sample rejected for slot -9 ('Wolf'): delta 320s outside 5..300s, d_tile 0.0"},
    };
    for (const auto& c : cases) {
        rs::detail::reset_for_tests();
        dead_wolf();
        to(c.empty_at);
        scan({});
        to(c.back_at);
        scan({{-9, "Wolf", 5, 5}});
        EXPECT_TRUE(slot(-9).samples.empty());
        EXPECT_TRUE(slot(-9).rekill.empty());
        ASSERT_FALSE(lines_with("rejected").empty());
        EXPECT_EQ(lines_with("rejected").back(), c.line);
    }
}

TEST_F(ObserveTest, TheSameSpeciesOffThePointGivesABoundAndLeavesTheTile) {
    dead_wolf();
    to(110.0);
    scan({{-9, "WOLF", 13, 5}});
    EXPECT_EQ(slot(-9).rekill, (std::vector<double>{70.0}));
    EXPECT_DOUBLE_EQ(slot(-9).tile_x, 5.0);
    EXPECT_EQ(lines_with("reappeared"),
              (Lines{"'WOLF' slot -9 reappeared 70s after death but 8 tiles off the spawn estimate \u2014 harvested as a "
                     "bound, tile NOT snapped"}));
}

TEST_F(ObserveTest, AnotherSpeciesInTheSlotGivesNothingAndRenamesIt) {
    dead_wolf();
    to(100.0);
    scan({});
    to(110.0);
    scan({{-9, "Bat", 5, 5}});
    EXPECT_TRUE(slot(-9).samples.empty());
    EXPECT_TRUE(slot(-9).rekill.empty());
    EXPECT_EQ(slot(-9).name, "Bat");
    EXPECT_FALSE(slot(-9).died_at.has_value());
}

TEST_F(ObserveTest, ASampleOfAClockedSlotIsCheckedAgainstItsOwnMedian) {
    struct Case {
        std::vector<double> samples;
        std::string line;
        double first_kept;
    } cases[] = {
        {{60, 60, 60}, "PREDICTION CHECK: 'Wolf' slot -9 respawned after 65s \u2014 predicted 60s, error +5s (3 samples)", 60},
        {std::vector<double>(12, 100.0),
         "PREDICTION CHECK: 'Wolf' slot -9 respawned after 65s \u2014 predicted 100s, error -35s (12 samples)", 100},
        {{65, 65, 65}, "PREDICTION CHECK: 'Wolf' slot -9 respawned after 65s \u2014 predicted 65s, error +0s (3 samples)", 65},
    };
    for (const auto& c : cases) {
        rs::detail::reset_for_tests();
        dead_wolf(c.samples);
        to(100.0);
        scan({});
        to(110.0);
        scan({{-9, "Wolf", 5, 5}});
        const auto s = slot(-9);
        ASSERT_EQ(s.samples.size(), std::min<std::size_t>(c.samples.size() + 1, 12));
        ASSERT_FALSE(s.samples.empty());
        EXPECT_EQ(s.samples.back(), 65.0);
        EXPECT_EQ(s.samples.front(), c.first_kept);
        ASSERT_FALSE(lines_with("PREDICTION CHECK").empty());
        EXPECT_EQ(lines_with("PREDICTION CHECK").back(), c.line);
        EXPECT_EQ(rs::detail::telemetry().confirmed, 1);
        ASSERT_FALSE(c.samples.empty());
        EXPECT_EQ(rs::detail::telemetry().errors, (std::vector<double>{65.0 - c.samples[0]}));
    }
}

TEST_F(ObserveTest, TheErrorListStopsAtTwoHundred) {
    rs::detail::set_telemetry({0, 0, std::vector<double>(200, 1.0), 0, 0});
    dead_wolf({60, 60, 60});
    to(100.0);
    scan({});
    to(110.0);
    scan({{-9, "Wolf", 5, 5}});
    EXPECT_EQ(rs::detail::telemetry().confirmed, 1);
    EXPECT_EQ(rs::detail::telemetry().errors.size(), 200u);
}

TEST_F(ObserveTest, AnInferredDeathOfAClockedSlotIsPredicted) {
    rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {40, 50, 60}, {}, 3, 4)}});
    scan({{-9, "Wolf", 3, 4}});
    for (int i = 0; i < 3; ++i) scan({});
    EXPECT_EQ(rs::detail::telemetry().predictions, 1);
    EXPECT_EQ(lines_with("PREDICTING"), (Lines{"'Wolf' slot -9 died at (3,4) \u2014 PREDICTING respawn in ~50s"}));
}

TEST_F(ObserveTest, ADeathNobodySawBackIsGivenUpAfterThreeClocksOrTwoMinutes) {
    struct Case {
        std::vector<double> samples;
        double limit;
    } cases[] = {{{}, 900.0}, {{30, 30, 30}, 120.0}, {{60, 60, 60}, 180.0}};
    for (const auto& c : cases) {
        for (double past : {0.0, 0.5}) {
            rs::detail::reset_for_tests();
            rs::SpawnSlot s = learned("Wolf", c.samples, {}, 500, 500);  // far away: no absence work
            s.died_at = clock::monotonic();
            s.vanished = true;
            rs::detail::set_slots("Marsh", {{-9, s}});
            clock_->advance(c.limit + past);
            scan({});
            const bool given_up = past > 0.0;
            EXPECT_EQ(slot(-9).died_at.has_value(), !given_up) << c.limit << " +" << past;
            EXPECT_EQ(rs::detail::telemetry().unobserved, given_up ? 1 : 0);
            EXPECT_EQ(slot(-9).vanished, !given_up);
        }
    }
}

TEST_F(ObserveTest, AfterAConfirmedKillTheListedBodyIsNotASightingAndTheNextReturnIsARespawn) {
    scan({{-9, "Wolf", 5, 5}});
    rs::note_kill_confirmed(-9, "Marsh");
    to(1.0);
    scan({{-9, "Wolf", 5, 5}});  // the body still listed
    EXPECT_EQ(slot(-9).seen_count, 1);
    EXPECT_EQ(slot(-9).last_seen, at(1.0));
    EXPECT_TRUE(slot(-9).died_at.has_value());
    EXPECT_FALSE(slot(-9).vanished);
    to(30.0);
    scan({});
    EXPECT_TRUE(slot(-9).vanished);
    EXPECT_EQ(slot(-9).no_spawn_at, at(30.0));
    to(40.0);
    scan({{-9, "Wolf", 5, 5}});
    EXPECT_EQ(slot(-9).samples, (std::vector<double>{35.0}));
    EXPECT_EQ(slot(-9).seen_count, 2);
}

}  // namespace
}  // namespace corvel::testing
