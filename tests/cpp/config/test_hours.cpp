// Durations typed by users: every accepted form, and what falls back.
#include <gtest/gtest.h>

#include <cmath>

#include "config/config.h"

namespace corvel::config {
namespace {

constexpr double kFallback = -1.0;

struct HoursCase {
    const char* text;
    double expected;
};

const HoursCase kCases[] = {
    // All 6.5 hours.
    {"6.5", 6.5}, {"6,5", 6.5}, {"6:30", 6.5}, {"6h30", 6.5}, {"6h30m", 6.5}, {"6h 30 min", 6.5},
    {"6 hours 30 minutes", 6.5}, {"6 horas 30 minutos", 6.5}, {"390m", 6.5}, {"390 min", 6.5}, {"390", 6.5},
    // A bare number above 24 is minutes.
    {"24", 24.0}, {"25", 25.0 / 60}, {"24.5", 24.5 / 60}, {"0", 0.0},
    // Letter case and blanks.
    {"6H30", 6.5}, {"6 HOURS", 6.0}, {" 6:05 ", 6 + 5.0 / 60}, {"6:5", 6 + 5.0 / 60},
    {"1.5hrs", 1.5}, {"90 mins", 1.5}, {"6 hs 15", 6.25}, {"2hr30", 2.5}, {"2 hora", 2.0},
    // Arabic words and Arabic-Indic (and other scripts') digits.
    {"\u0666 \u0633\u0627\u0639\u0627\u062a \u0663\u0660 \u062f\u0642\u064a\u0642\u0629", 6.5},
    {"\u0663\u0669\u0660 \u062f", 6.5},
    {"\u0662 \u0633\u0627\u0639\u0629", 2.0},
    {"\u0661\u0665 \u062f\u0642\u0627\u0626\u0642", 0.25},
    {"\u0662\u0633", 2.0},
    {"\u06f6h", 6.0},
    {"\uff16h", 6.0},
    // Clock minutes are written with 0-5 as the first of two digits.
    {"\u0666:\u0663\u0660", kFallback},
    {"6:60", kFallback}, {"6:300", kFallback},
    // Nothing else.
    {"-2", kFallback}, {"six", kFallback}, {"", kFallback}, {"   ", kFallback}, {"6.5.1", kFallback},
    {"h", kFallback}, {"30m6h", kFallback}, {"6h30x", kFallback}, {"6 h 30 m 10", kFallback}, {"1e3", kFallback},
};

TEST(ParseHours, AcceptsWhatUsersType) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(parse_hours(c.text, kFallback), c.expected);
    }
}

TEST(ParseHours, NumbersAreHoursUnchanged) {
    EXPECT_EQ(parse_hours_value(Value(int64_t(390))), 390.0);  // the minutes rule is for text only
    EXPECT_EQ(parse_hours_value(Value(6.5)), 6.5);
    EXPECT_EQ(parse_hours_value(Value(true)), 1.0);
    EXPECT_EQ(parse_hours_value(Value()), std::nullopt);
    EXPECT_EQ(parse_hours_value(Value(std::string("390"))), 6.5);
    EXPECT_EQ(parse_hours_value(Value(std::string("x"))), std::nullopt);
}

}  // namespace
}  // namespace corvel::config
