// Hotkey texts: the names in the order written, the modifier table before the key-name table, and the
// display form, which never rejects a name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "keyboard/hotkey.h"

namespace corvel::testing {
namespace {

constexpr int ANY_CTRL = 17, ANY_SHIFT = 16, LEFT_CTRL = 162;
constexpr int KEY_F9 = 120, KEY_F12 = 123;

TEST(HotkeyText, ParsesNamesInOrderModifierTableFirst) {
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"ctrl+f12", {ANY_CTRL, KEY_F12}},
        {"Ctrl + F12", {ANY_CTRL, KEY_F12}},
        {"ctrl++f12", {ANY_CTRL, KEY_F12}},
        {" ctrl + ", {ANY_CTRL}},
        {"lctrl+f12", {LEFT_CTRL, KEY_F12}},
        {"f9+ctrl", {KEY_F9, ANY_CTRL}},  // the order written
        {"alt+shift+a", {18, ANY_SHIFT, 65}},
        {"win+d", {91, 68}},
        {"lwin", {91}},
        {"rwin+d", {92, 68}},
        {"RSHIFT+numpad1", {161, 97}},
        {"lalt+pageup", {164, 33}},
    };
    for (const auto& [hk, want] : cases) EXPECT_EQ(keyboard::parse_hotkey(hk), want) << hk;
}

TEST(HotkeyText, RejectsEmptyAndUnknownWithTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "hotkey is empty"},
        {"+", "hotkey is empty"},
        {" + \t+", "hotkey is empty"},
        {"ctrl+f13", "unknown key 'f13'"},
        {"CTRL+F99", "unknown key 'f99'"},  // lower-cased before the message
        {"ctrl+ plus", "unknown key 'plus'"},
    };
    for (const auto& [hk, msg] : cases) {
        try {
            keyboard::parse_hotkey(hk);
            ADD_FAILURE() << "accepted " << hk;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), msg) << hk;
        }
    }
}

TEST(HotkeyText, DisplayFormNeverRejects) {
    const std::pair<const char*, const char*> cases[] = {
        {"ctrl+f12", "Ctrl+F12"},   {"ctrl+F12", "Ctrl+F12"}, {"lalt + pageup", "LAlt+PAGEUP"},
        {"a", "A"},                 {"numpad1", "NUMPAD1"},   {"rwin+d", "RWin+D"},
        {"LCTRL++f99", "LCtrl+F99"}, {"+", ""},               {"shift+win", "Shift+Win"},
    };
    for (const auto& [hk, want] : cases) EXPECT_EQ(keyboard::hotkey_display(hk), want) << hk;
}

}  // namespace
}  // namespace corvel::testing
