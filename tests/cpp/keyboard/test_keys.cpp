// Key names, key codes, scan codes, the AWT numbering and the press timing.
#include <gtest/gtest.h>

#include <set>

#include "base/errors.h"
#include "keyboard/keyboard.h"
#include "../platform/fake_platform.h"

namespace kb = corvel::keyboard;

TEST(KeyNames, TableHasEveryNameOnceInItsOrderWithOneCodeEach) {
    const auto& t = kb::vk_table();
    ASSERT_EQ(t.size(), 103u);
    std::set<std::string> names;
    for (const auto& [name, code] : t) {
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_GT(code, 0);
        EXPECT_LT(code, 256);
    }
    EXPECT_EQ(t.front().first, "a");
    EXPECT_EQ(t[26].first, "0");
    EXPECT_EQ(t[36].first, "f1");
    EXPECT_EQ(t[48].first, "enter");
    // The numeric-pad digits stand between the punctuation and "multiply".
    EXPECT_EQ(t[87].first, "/");
    EXPECT_EQ(t[88].first, "numpad0");
    EXPECT_EQ(t[98].first, "multiply");
    EXPECT_EQ(t.back().first, "divide");
}

TEST(KeyNames, LookupFoldsCaseAndTrimsThenMapsToTheTable) {
    const std::pair<const char*, int> cases[] = {
        {" ENTER ", 13}, {"  LCTRL", 162}, {"ctrl", 162}, {"rctrl", 163}, {"shift", 160}, {"alt", 164},
        {"f10", 121},    {"F12", 123},     {"numpad0", 96}, {"divide", 111}, {".", 190}, {"'", 222},
        {"\\", 220},     {"a", 65},        {"Z", 90},       {"7", 55},       {"lwin", 91}, {"scrolllock", 145},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(kb::vk(name), code) << name;
}

TEST(KeyNames, UnknownNamesFailWithTheNameAsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {"page up", "Unknown key name: 'page up'. See corvel/keyboard for the full list."},
        {"ctrl+c", "Unknown key name: 'ctrl+c'. See corvel/keyboard for the full list."},
        {"", "Unknown key name: ''. See corvel/keyboard for the full list."},
        {" Kp", "Unknown key name: ' Kp'. See corvel/keyboard for the full list."},
        {"ctrl ", nullptr},  // trimmed: a known name
    };
    for (const auto& [name, message] : cases) {
        if (!message) {
            EXPECT_EQ(kb::vk(name), 162);
            continue;
        }
        try {
            kb::vk(name);
            ADD_FAILURE() << "no error for '" << name << "'";
        } catch (const corvel::ValueError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(KeyCodes, ExtendedKeysAreExactlyTheFifteen) {
    for (int code : {33, 34, 35, 36, 37, 38, 39, 40, 45, 46, 91, 92, 111, 163, 165}) EXPECT_TRUE(kb::is_extended(code)) << code;
    for (int code : {162, 164, 160, 161, 13, 104, 96, 65, 27, 93}) EXPECT_FALSE(kb::is_extended(code)) << code;
    EXPECT_EQ(kb::extended_keys().size(), 15u);
}

TEST(KeyCodes, AwtCodesFollowTheTableAndPassOthersUnchanged) {
    const std::pair<int, int> cases[] = {
        {13, 10},  {162, 17}, {163, 17}, {160, 16}, {161, 16}, {164, 18}, {165, 18}, {46, 127}, {190, 46},
        {189, 45}, {187, 61}, {219, 91}, {221, 93}, {220, 92}, {186, 59}, {188, 44}, {191, 47}, {192, 192},
        {222, 222}, {65, 65}, {112, 112}, {38, 38}, {27, 27}, {96, 96},
    };
    for (const auto& [win, awt] : cases) EXPECT_EQ(kb::to_awt_vk(win), awt) << win;
}

// Passed through unchanged, Insert and the Windows keys would reach the client as minus, "[" and "\".
TEST(KeyCodes, InsertAndWindowsKeysGoOutAsTheirOwnAwtCodes) {
    EXPECT_EQ(kb::to_awt_vk(kb::vk("insert")), 155);
    EXPECT_EQ(kb::to_awt_vk(kb::vk("lwin")), 524);
    EXPECT_EQ(kb::to_awt_vk(kb::vk("rwin")), 524);
    std::set<int> awt_codes_of_other_keys;
    for (const auto& [name, code] : kb::vk_table())
        if (name != "insert" && name != "lwin" && name != "rwin") awt_codes_of_other_keys.insert(kb::to_awt_vk(code));
    for (const char* k : {"insert", "lwin", "rwin"})
        EXPECT_FALSE(awt_codes_of_other_keys.count(kb::to_awt_vk(kb::vk(k)))) << k << " collides with another key";
}

TEST(KeyCodes, ScanCodesComeFromThePlatformEveryTime) {
    corvel::testing::FakePlatformScope os;
    EXPECT_EQ(kb::vk_to_scan(13), 0x1Cu);
    EXPECT_EQ(kb::vk_to_scan(65), 0x1Eu);
    EXPECT_EQ(kb::vk_to_scan(38), 0x48u);
    EXPECT_EQ(kb::vk_to_scan(7), 0u);  // no scan code: 0 travels on
}

TEST(PressTiming, SetDelayStoresMillisecondsAsSeconds) {
    const double down = kb::delay_down(), up = kb::delay_up();
    kb::set_delay(14, 40);
    EXPECT_DOUBLE_EQ(kb::delay_down(), 0.014);
    EXPECT_DOUBLE_EQ(kb::delay_up(), 0.04);
    kb::set_delay(0, 0);
    EXPECT_EQ(kb::delay_down(), 0.0);
    EXPECT_EQ(kb::delay_up(), 0.0);
    kb::set_delay_down(down);
    kb::set_delay_up(up);
}

TEST(DigitString, KeepsDigitsInOrderAndDropsEverythingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"}, {"-25", "25"}, {"12.5", "125"}, {"1 000", "1000"}, {"", ""}, {"abc", ""},
        {"\u0663\u0664", "34"},  // digits of another script count by their value
        {"2\u00b2", "2"},        // a superscript has no key: dropped
    };
    for (const auto& [value, digits] : cases) EXPECT_EQ(kb::digit_string(value), digits) << value;
}
