// Id and name bans (length, replacement, expiry, normalisation, the throttled line) and the leg
// outcome counter with its two limits sharing one count.
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class BanTest : public VisionTest {
protected:
    double now() const { return clock::monotonic(); }
    int ban_lines() {
        int n = 0;
        for (const auto& l : console_lines()) n += l.find("without a kill") != std::string::npos;
        return n;
    }
};

TEST_F(BanTest, AnIdBanLastsItsLengthAndALaterBanReplacesItEvenWhenShorter) {
    pt::hunt_skip_id(std::nullopt);
    EXPECT_EQ(pt::id_ban_expiry(0), 0.0);
    pt::hunt_skip_id(-7);
    EXPECT_EQ(pt::id_ban_expiry(-7), now() + 60.0);
    clock_->advance(10.0);
    pt::hunt_skip_id(-7, 15.0);
    EXPECT_EQ(pt::id_ban_expiry(-7), now() + 15.0);
    EXPECT_TRUE(pt::id_banned(-7, now() + 14.9));
    EXPECT_FALSE(pt::id_banned(-7, now() + 15.0));
    pt::hunt_skip_id(-8, 0.0);
    EXPECT_FALSE(pt::id_banned(-8, now())) << "a ban of 0 s has already expired";
}

TEST_F(BanTest, NameBansAreNormalisedAndAnExpiredOneIsForgotten) {
    pt::hunt_skip_name("  Bog RAT ");
    for (const char* form : {"bog rat", "BOG RAT", "\tBog Rat  "}) EXPECT_TRUE(pt::name_blacklisted(form)) << form;
    EXPECT_FALSE(pt::name_blacklisted(std::nullopt));
    EXPECT_FALSE(pt::name_blacklisted("   "));
    EXPECT_FALSE(pt::name_blacklisted("bog"));
    clock_->advance(180.0);
    EXPECT_FALSE(pt::name_blacklisted("bog rat"));
    pt::hunt_skip_name("", 10.0);
    pt::hunt_skip_name(std::nullopt, 10.0);
    EXPECT_FALSE(pt::name_blacklisted(""));
}

TEST_F(BanTest, ARenewedNameBanLogsOnceAMinuteAndStillRenews) {
    pt::hunt_skip_name("Bog Rat", 30.0);
    clock_->advance(20.0);
    pt::hunt_skip_name("Bog Rat", 30.0);
    clock_->advance(20.0);
    EXPECT_TRUE(pt::name_blacklisted("bog rat")) << "the second ban runs from its own moment";
    auto lines = console_lines();
    ASSERT_EQ(lines.size(), 1u) << console_.text();
    EXPECT_EQ(lines[0],
              "[hunt]  not targeting 'bog rat' for 30s \u2014 we swung and its HP did not move, so something is wrong "
              "with that matchup (out of range, immune, or far too tanky)");
    pt::clear_name_bans();
    EXPECT_FALSE(pt::name_blacklisted("bog rat"));
}

TEST_F(BanTest, LegsWithoutAKillBanTheIdAtTheLimitOfTheLegThatEndedIt) {
    struct Leg {
        bool killed, arrived;
    };
    struct Case {
        const char* what;
        std::vector<Leg> legs;
        int count_after;
        bool banned;
    } cases[] = {
        {"three legs that never arrive", {{false, false}, {false, false}, {false, false}}, 0, true},
        {"five arrivals", std::vector<Leg>(5, {false, true}), 5, false},
        {"six arrivals", std::vector<Leg>(6, {false, true}), 0, true},
        {"two misses, one arrival: 3 < 6", {{false, false}, {false, false}, {false, true}}, 3, false},
        {"then a miss: 4 >= 3", {{false, false}, {false, false}, {false, true}, {false, false}}, 0, true},
        {"a kill clears the count", {{false, false}, {false, false}, {true, true}}, 0, false},
        {"a kill with no count", {{true, false}}, 0, false},
    };
    for (const auto& c : cases) {
        pt::reset_bans_for_tests();
        for (const auto& l : c.legs) pt::hunt_note_result(-3, l.killed, l.arrived);
        EXPECT_EQ(pt::hunt_fail_count(-3), c.count_after) << c.what;
        EXPECT_EQ(pt::id_banned(-3, now()), c.banned) << c.what;
    }
    pt::hunt_note_result(std::nullopt, false, false);
}

TEST_F(BanTest, TheNoKillBanSaysTheCountAndCountingStartsAgainAfterIt) {
    for (int i = 0; i < 3; ++i) pt::hunt_note_result(-3, false, false);
    auto lines = console_lines();
    ASSERT_EQ(lines.size(), 1u) << console_.text();
    EXPECT_EQ(lines[0],
              "[hunt]  target id -3 reached 3 times without a kill \u2014 skipping it for 60s (traps and other "
              "un-killable entities look like mobs)");
    clock_->advance(61.0);
    pt::hunt_note_result(-3, false, false);
    EXPECT_EQ(pt::hunt_fail_count(-3), 1);
}

}  // namespace
}  // namespace corvel::testing
