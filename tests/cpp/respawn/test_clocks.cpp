// The clock ladder, due spawn points, the camp site and the summary.
#include "respawn_fixture.h"

namespace corvel::testing {
namespace {

using Slots = std::vector<std::pair<long long, rs::SpawnSlot>>;

TEST_F(SpawnTest, TheClockComesFromOwnSamplesThenTheTightestBoundThenTheSpecies) {
    struct Case {
        const char* what;
        Slots slots;
        std::optional<double> clock;  // of the first slot
    } cases[] = {
        {"odd count", {{-1, learned("Wolf", {40, 50, 60})}}, 50.0},
        {"even count: the upper middle", {{-1, learned("Wolf", {40, 50, 60, 70})}}, 60.0},
        {"two samples, three bounds", {{-1, learned("Wolf", {10, 20}, {90, 45, 120})}}, 45.0},
        {"bounds above 300 s ignored", {{-1, learned("Wolf", {10, 20}, {400, 350, 320})}, {-2, learned("wolf", {30})}},
         20.0},
        {"two bounds are not enough", {{-1, learned("Wolf", {}, {90, 45})}}, std::nullopt},
        {"species pooled ignoring case", {{-1, learned("Wolf", {30})}, {-2, learned("wolf", {32, 34})}}, 32.0},
        {"a slot without samples takes its species' clock",
         {{-3, learned("WOLF", {})}, {-1, learned("Wolf", {30})}, {-2, learned("wolf", {32, 34})}}, 32.0},
        {"another species does not count", {{-1, learned("Wolf", {30})}, {-2, learned("Bat", {32, 34})}}, std::nullopt},
        {"nothing at all", {{-1, learned("Wolf", {})}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rs::detail::clock_for(c.slots, c.slots[0].second), c.clock) << c.what;
}

TEST_F(SpawnTest, DuePointsAreDeadClockedSlotsWithinTheHorizonSoonestFirst) {
    const double now = clock::monotonic();
    auto dead = [&](const char* name, double ago, std::vector<double> samples, double x = 0, double y = 0) {
        rs::SpawnSlot s = learned(name, std::move(samples), {}, x, y);
        s.died_at = now - ago;
        return s;
    };
    rs::detail::set_slots("Marsh", {
        {-1, dead("Overdue", 100, {90, 90, 90}, 12.5, 13.5)},  // eta 0
        {-2, dead("Far", 10, {90, 90, 90})},                   // eta 80: beyond 60
        {-3, dead("NoClock", 500, {})},                        // never due
        {-4, learned("Alive", {90, 90, 90})},                  // not dead
        {-5, dead("Soon", 60, {90, 90, 90})},                  // eta 30
        {-6, dead("Overdue2", 200, {90, 90, 90})},             // eta 0, after -1 in store order
    });
    const auto pts = rs::due_points("Marsh");
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], (rs::DuePoint{12, 14, 0.0, "Overdue"}));  // (12.5, 13.5) rounds to even
    EXPECT_EQ(pts[1].name, "Overdue2");
    EXPECT_EQ(pts[2].name, "Soon");
    EXPECT_DOUBLE_EQ(pts[2].eta, 30.0);
    EXPECT_EQ(rs::due_points("Marsh", 90.0).size(), 4u);
    EXPECT_EQ(rs::due_points("Marsh", 90.0, 2).size(), 2u);
}

TEST_F(SpawnTest, AMapNoObservationLoadedAnswersNothingAndReadsNoFile) {
    put("Marsh", R"({"slots": {"-9": {"name": "Wolf", "tile": [1, 1], "samples": [9, 9, 9]}}})");
    EXPECT_TRUE(rs::due_points("Marsh").empty());
    EXPECT_EQ(rs::stats("Marsh"), "0 spawn points known, 0 with a clock, 0 awaiting respawn");
    EXPECT_FALSE(rs::detail::loaded("Marsh"));
}

TEST_F(SpawnTest, TheSummaryCountsSlotsClocksAndDeaths) {
    rs::SpawnSlot dead = learned("Bat", {});
    dead.died_at = clock::monotonic();
    rs::detail::set_slots("Marsh", {{-1, learned("Wolf", {1, 2, 3})}, {-2, learned("wolf", {})}, {-3, dead}});
    EXPECT_EQ(rs::stats("Marsh"), "3 spawn points known, 2 with a clock, 1 awaiting respawn");
}

TEST_F(SpawnTest, TheCampSiteIsTheWindowThatRegeneratesTheMostKillsAnHour) {
    struct Case {
        const char* what;
        Slots slots;
        long long window;
        std::vector<std::string> exclude;
        std::optional<rs::CampSite> site;
    } cases[] = {
        {"no slots", {}, 30, {}, std::nullopt},
        {"all excluded", {{-1, learned("Totem", {}, {}, 1, 1)}}, 30, {"TOT"}, std::nullopt},
        {"an empty fragment excludes all", {{-1, learned("Wolf", {}, {}, 1, 1)}}, 30, {""}, std::nullopt},
        {"rates: 10 s counts as 15 s, 90 s and no clock give 40",
         {{-1, learned("A", {10, 10, 10}, {}, 0, 0)}, {-2, learned("B", {90, 90, 90}, {}, 3, 0)},
          {-3, learned("C", {}, {}, 0, 3)}},
         30, {}, rs::CampSite{1, 1, 320.0, 3}},
        {"members at 10 and 13 give 11", {{-1, learned("A", {}, {}, 10, 0)}, {-2, learned("B", {}, {}, 13, 0)}}, 30, {},
         rs::CampSite{11, 0, 80.0, 2}},
        {"window 9 still reaches 5 tiles",
         {{-1, learned("A", {}, {}, 0, 0)}, {-2, learned("B", {}, {}, 5, 0)}}, 9, {}, rs::CampSite{2, 0, 80.0, 2}},
        {"6 tiles is beyond a window of 9",
         {{-1, learned("A", {}, {}, 0, 0)}, {-2, learned("B", {}, {}, 6, 0)}}, 9, {}, rs::CampSite{0, 0, 40.0, 1}},
        {"equal rates: the earlier candidate wins",
         {{-1, learned("A", {}, {}, 100, 0)}, {-2, learned("B", {}, {}, 0, 0)}}, 30, {}, rs::CampSite{100, 0, 40.0, 1}},
        {"the denser cluster wins",
         {{-1, learned("A", {}, {}, 100, 0)}, {-2, learned("B", {}, {}, 0, 0)}, {-3, learned("C", {}, {}, 4, 4)}}, 30,
         {}, rs::CampSite{2, 2, 80.0, 2}},
        {"negative means truncate toward zero",
         {{-1, learned("A", {}, {}, -10, 0)}, {-2, learned("B", {}, {}, -13, 0)}}, 30, {}, rs::CampSite{-11, 0, 80.0, 2}},
    };
    for (const auto& c : cases) {
        rs::detail::set_slots("Marsh", c.slots);
        EXPECT_EQ(rs::best_camp("Marsh", c.window, c.exclude), c.site) << c.what;
    }
}

TEST_F(SpawnTest, TheCampSiteSearchReadsTheMapsFile) {
    put("Marsh", R"({"slots": {"-9": {"name": "Wolf", "tile": [4, 6], "samples": [90, 90, 90]}}})");
    EXPECT_EQ(rs::best_camp("Marsh"), (rs::CampSite{4, 6, 40.0, 1}));
}

TEST_F(SpawnTest, ADueRouteIsCounted) {
    rs::note_due_route();
    rs::note_due_route();
    EXPECT_EQ(rs::detail::telemetry().due_routes, 2);
}

}  // namespace
}  // namespace corvel::testing
