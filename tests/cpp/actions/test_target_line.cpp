// The spoken target line: which field is the name, the health and the distance, and which lines are
// no target line at all; acquiring one takes only a line spoken after its own key press began.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "actions/target_line.h"
#include "../combat/fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

using actions::TargetLine;

struct LineCase {
    const char* text;
    std::optional<TargetLine> want;
};

class TargetLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(TargetLineParse, GivesTheFieldsOrNothing) {
    EXPECT_EQ(actions::parse_target_line(GetParam().text), GetParam().want) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TargetLineParse,
    ::testing::Values(
        LineCase{"Goblin;100 HP;5 Yard", TargetLine{"Goblin", 100, 5}},
        LineCase{"5 Yard;Goblin;85 Health Percentage", TargetLine{"Goblin", 85, 5}},
        LineCase{"100 HP;Goblin", TargetLine{"Goblin", 100, 0}},          // fallback name
        LineCase{"  Goblin ;  100 hp ;  5 yard  ", TargetLine{"Goblin", 100, 5}},
        LineCase{"Goblin;100HP", TargetLine{"Goblin", 100, 0}},
        LineCase{"Goblin;85 Health  Percentage", TargetLine{"Goblin", 85, 0}},
        LineCase{"Goblin;100 HP;5 Yard;7 Yard", TargetLine{"Goblin", 100, 7}},   // last yard field wins
        LineCase{"Goblin;100 HP;50 HP", TargetLine{"Goblin", 100, 0}},           // second health ignored
        LineCase{"Goblin;0 HP;3 Yard", TargetLine{"Goblin", 0, 3}},
        LineCase{"Goblin;100 HP;12 Yards", TargetLine{"Goblin", 100, 0}},        // plural is no yard field
        LineCase{"a;b;100 HP", TargetLine{"b", 100, 0}},
        LineCase{"Town Guard;31420 HP;2 Yard", TargetLine{"Town Guard", 31420, 2}},
        LineCase{"12;100 HP;5 Yard", std::nullopt},
        LineCase{"7 Yard;100 HP", std::nullopt},
        LineCase{";100 HP;Goblin", std::nullopt},  // the fallback stops at the empty first field
        LineCase{"Goblin 100 HP", std::nullopt},
        LineCase{"Goblin;5 Yard", std::nullopt},
        LineCase{"", std::nullopt},
        LineCase{"31420; 0", std::nullopt},
        // Numbers too long for 64 bits saturate: a huge HP is alive, never the 0 that books a kill.
        LineCase{"Goblin;99999999999999999999 HP;5 Yard", TargetLine{"Goblin", LLONG_MAX, 5}},
        LineCase{"Goblin;100 HP;123456789012345678901234 Yard", TargetLine{"Goblin", 100, LLONG_MAX}},
        LineCase{"Goblin;9223372036854775807 HP", TargetLine{"Goblin", LLONG_MAX, 0}},
        LineCase{"Goblin;\u0663\u0660 HP", TargetLine{"Goblin", 30, 0}}));  // Arabic-Indic digits

struct NumberCase {
    const char* digits;
    std::optional<long long> want;
};

TEST(SpokenNumber, SaturatesLongRunsAndReadsNothingFromNonDigits) {
    const NumberCase cases[] = {
        {"0", 0},
        {"31420", 31420},
        {"9223372036854775807", LLONG_MAX},
        {"9223372036854775808", LLONG_MAX},
        {"00000000000000000000000000042", 42},  // leading zeros are no overflow
        {"99999999999999999999", LLONG_MAX},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1_000", std::nullopt},
        {"12,345", std::nullopt},
        {"x", std::nullopt},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(actions::spoken_number(c.digits), c.want) << c.digits;
}

class AcquireTarget : public CombatTest {
protected:
    void on_press(const std::string& key) override {
        if (key == "k")
            for (const char* line : reply_) speech::inject(line);
    }
    std::vector<const char*> reply_;
};

TEST_F(AcquireTarget, WindowZeroPressesAndReadsNothing) {
    reply_ = {"Goblin;100 HP;5 Yard"};
    EXPECT_EQ(actions::acquire_target("k", 0.0), std::nullopt);
    EXPECT_EQ(events(), std::vector<std::string>{"press k"});
}

TEST_F(AcquireTarget, IgnoresTheLineBeforeThePressAndTakesTheOldestAfterIt) {
    speech::inject("Wolf;90 HP;3 Yard");  // the previous key's line: last_spoken still holds it
    EXPECT_EQ(actions::get_current_target(), (TargetLine{"Wolf", 90, 3}));
    reply_ = {"east gate", "Goblin;100 HP;5 Yard", "Orc;50 HP;9 Yard"};
    EXPECT_EQ(actions::acquire_target("k", 2.0), (TargetLine{"Goblin", 100, 5}));
}

TEST_F(AcquireTarget, AMissIsNothingAfterTheWindow) {
    reply_ = {"all", "12,34"};
    EXPECT_EQ(actions::acquire_target("k", 0.1), std::nullopt);
}

TEST_F(AcquireTarget, WindowFromTheSettingWhenNoneIsGiven) {
    set("target_window", "0");
    reply_ = {"Goblin;100 HP;5 Yard"};
    EXPECT_EQ(actions::acquire_target("k"), std::nullopt) << "a window of 0 never reads";
}

}  // namespace
}  // namespace corvel::testing
