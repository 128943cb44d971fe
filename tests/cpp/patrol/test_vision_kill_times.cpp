// Kill durations per species: what is accepted, one list per normalised name, the sliding window,
// the median rule; and the grab radius from its two settings.
#include "../config/fresh_settings.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class KillTimeTest : public VisionTest {};

TEST_F(KillTimeTest, OnlyDurationsAboveZeroUpToTwoMinutesOfANamedKillCount) {
    struct Case {
        const char* name;
        double secs;
        bool kept;
    } cases[] = {{"", 5.0, false}, {"Bog Rat", 0.0, false}, {"Bog Rat", -3.0, false},
                 {"Bog Rat", 120.5, false}, {"Bog Rat", 120.0, true}, {"Bog Rat", 0.1, true}};
    for (const auto& c : cases) {
        pt::reset_kill_times_for_tests();
        pt::note_kill_time(c.name, c.secs);
        EXPECT_EQ(pt::kill_times(c.name).size(), c.kept ? 1u : 0u) << c.name << " " << c.secs;
    }
}

TEST_F(KillTimeTest, NamesDifferingInCaseAndBlanksShareOneListThatKeepsTheLatest25) {
    for (int i = 1; i <= 26; ++i) pt::note_kill_time(i % 2 ? " Bog RAT" : "bog rat  ", i);
    const auto kept = pt::kill_times("BOG RAT");
    ASSERT_EQ(kept.size(), 25u);
    EXPECT_EQ(kept.front(), 2.0);
    EXPECT_EQ(kept.back(), 26.0);
}

TEST_F(KillTimeTest, TheMedianIsTheUpperMiddleOnceFiveAreKnown) {
    struct Case {
        std::vector<double> secs;
        double fallback;
        double answer;
    } cases[] = {
        {{3, 1, 4, 1}, 9.0, 9.0},
        {{3, 1, 4, 1, 5}, 9.0, 3.0},
        {{1, 2, 3, 4, 5, 6}, 9.0, 4.0},
        {{6, 5, 4, 3, 2, 1}, 9.0, 4.0},
    };
    for (const auto& c : cases) {
        pt::reset_kill_times_for_tests();
        for (double s : c.secs) pt::note_kill_time("Bog Rat", s);
        EXPECT_EQ(pt::ttk_for(" bog rat ", c.fallback), c.answer) << c.secs.size();
    }
    pt::reset_kill_times_for_tests();
    EXPECT_EQ(pt::ttk_for("Bog Rat"), 0.0);
}

TEST_F(KillTimeTest, TheGrabRadiusDefaultsToTheMeleeApproachDistance) {
    struct Case {
        std::optional<const char*> melee, grab;
        double radius;
    } cases[] = {{std::nullopt, std::nullopt, 5.0}, {"3", std::nullopt, 3.0}, {"3", "near", 3.0},
                 {"x", std::nullopt, 5.0}, {std::nullopt, "0", 0.0}, {"3", "7.5", 7.5}};
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        if (c.melee) config::set("melee_approach_yards", std::string(*c.melee));
        if (c.grab) config::set("hunt_grab_within", std::string(*c.grab));
        EXPECT_EQ(pt::grab_radius(), c.radius) << c.melee.value_or("-") << " " << c.grab.value_or("-");
    }
}

}  // namespace
}  // namespace corvel::testing
