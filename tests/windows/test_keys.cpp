// Keys through the Windows platform, judged by the messages that reach the window in front.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "platform/windows_platform.h"

namespace corvel::wintest {
namespace {

using platform::KeyInput;

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.bring_to_front());
        game.forget_messages();
    }

    // Down, then up, of one key as the engine sends it: the scan code the layout gives, and the
    // extended flag for the keys that have one.
    void press(unsigned vk, bool extended) {
        const auto scan = static_cast<std::uint16_t>(os.map_virtual_key(vk, 0));
        const std::uint32_t ext = extended ? platform::KEY_INPUT_EXTENDED : 0;
        ASSERT_EQ(os.send_input({KeyInput{static_cast<std::uint16_t>(vk), scan, ext}}), 1u);
        ASSERT_EQ(os.send_input({KeyInput{static_cast<std::uint16_t>(vk), scan, ext | platform::KEY_INPUT_UP}}), 1u);
    }

    std::vector<Message> key_messages() {
        return only(game.messages(), {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    }

    std::vector<unsigned> chars() {
        std::vector<unsigned> out;
        for (const Message& m : only(game.messages(), {WM_CHAR})) out.push_back(static_cast<unsigned>(m.wparam));
        return out;
    }

    platform::WindowsPlatform os;
    GameWindow game;
};

TEST_F(Keys, TheLayoutGivesTheUsScanCodesAndKeys) {
    EXPECT_EQ(os.map_virtual_key('A', 0), 0x1Eu);
    EXPECT_EQ(os.map_virtual_key(VK_RETURN, 0), 0x1Cu);
    EXPECT_EQ(os.map_virtual_key(VK_UP, 0), 0x48u);
    EXPECT_EQ(os.vk_key_scan(u'a'), 'A');
    EXPECT_EQ(os.vk_key_scan(u'A'), 0x100 | 'A');  // Shift in the high byte
    EXPECT_EQ(os.vk_key_scan(u'1'), '1');
}

TEST_F(Keys, EachKeyArrivesDownAndUpWithItsScanCodeAndExtendedBit) {
    struct Case {
        unsigned vk;
        bool extended;
        WPARAM arrives_as;  // Windows reports the side-less code of a modifier
        UINT down, up;
    };
    const Case cases[] = {
        {'A', false, 'A', WM_KEYDOWN, WM_KEYUP},
        {VK_RETURN, false, VK_RETURN, WM_KEYDOWN, WM_KEYUP},
        {VK_F5, false, VK_F5, WM_KEYDOWN, WM_KEYUP},
        {VK_NUMPAD8, false, VK_NUMPAD8, WM_KEYDOWN, WM_KEYUP},
        {VK_UP, true, VK_UP, WM_KEYDOWN, WM_KEYUP},
        {VK_LEFT, true, VK_LEFT, WM_KEYDOWN, WM_KEYUP},
        {VK_INSERT, true, VK_INSERT, WM_KEYDOWN, WM_KEYUP},
        {VK_DELETE, true, VK_DELETE, WM_KEYDOWN, WM_KEYUP},
        {VK_HOME, true, VK_HOME, WM_KEYDOWN, WM_KEYUP},
        {VK_END, true, VK_END, WM_KEYDOWN, WM_KEYUP},
        {VK_PRIOR, true, VK_PRIOR, WM_KEYDOWN, WM_KEYUP},
        {VK_NEXT, true, VK_NEXT, WM_KEYDOWN, WM_KEYUP},
        {VK_DIVIDE, true, VK_DIVIDE, WM_KEYDOWN, WM_KEYUP},
        {VK_LCONTROL, false, VK_CONTROL, WM_KEYDOWN, WM_KEYUP},
        {VK_RCONTROL, true, VK_CONTROL, WM_KEYDOWN, WM_KEYUP},
        {VK_LSHIFT, false, VK_SHIFT, WM_KEYDOWN, WM_KEYUP},
        {VK_LMENU, false, VK_MENU, WM_SYSKEYDOWN, WM_SYSKEYUP},
        {VK_RMENU, true, VK_MENU, WM_SYSKEYDOWN, WM_SYSKEYUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("vk " + std::to_string(c.vk));
        game.forget_messages();
        press(c.vk, c.extended);
        ASSERT_TRUE(game.wait_for([&](const std::vector<Message>& all) {
            return only(all, {WM_KEYUP, WM_SYSKEYUP}).size() >= 1;
        }));
        const auto got = key_messages();
        ASSERT_EQ(got.size(), 2u);
        const unsigned scan = os.map_virtual_key(c.vk, 0);
        EXPECT_EQ(got[0].msg, c.down);
        EXPECT_EQ(got[1].msg, c.up);
        for (const Message& m : got) {
            EXPECT_EQ(m.wparam, c.arrives_as);
            EXPECT_EQ(m.scan(), scan);
            EXPECT_EQ(m.extended(), c.extended);
        }
        EXPECT_TRUE(got[1].lparam & (1u << 31)) << "the key-up's transition bit";
    }
}

TEST_F(Keys, AHeldKeyReadsDownUntilItsRelease) {
    const auto scan = static_cast<std::uint16_t>(os.map_virtual_key('B', 0));
    ASSERT_EQ(os.async_key_state('B') & 0x8000, 0);
    ASSERT_EQ(os.send_input({KeyInput{'B', scan, 0}}), 1u);
    ASSERT_TRUE(game.wait_for([](const std::vector<Message>& all) { return !only(all, {WM_KEYDOWN}).empty(); }));
    EXPECT_NE(os.async_key_state('B') & 0x8000, 0);
    const auto both = os.async_key_states({'B', 'C'});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0] & 0x8000, 0);
    EXPECT_EQ(both[1] & 0x8000, 0);
    ASSERT_EQ(os.send_input({KeyInput{'B', scan, platform::KEY_INPUT_UP}}), 1u);
    ASSERT_TRUE(game.wait_for([](const std::vector<Message>& all) { return !only(all, {WM_KEYUP}).empty(); }));
    EXPECT_EQ(os.async_key_state('B') & 0x8000, 0);
    EXPECT_EQ(os.wait_key_states({'B'}, {0}, 0.1), std::nullopt);  // the callers poll
}

TEST_F(Keys, UnicodeTextArrivesAsCharactersPairsIncluded) {
    const std::string text = "a\xC3\xA9 \xD0\x96\xF0\x9D\x84\x9E";  // a é space Ж 𝄞
    std::vector<KeyInput> events;
    for (char16_t unit : platform::to_utf16(text)) {
        events.push_back({0, unit, platform::KEY_INPUT_UNICODE});
        events.push_back({0, unit, platform::KEY_INPUT_UNICODE | platform::KEY_INPUT_UP});
    }
    ASSERT_EQ(os.send_input(events), events.size());
    const std::vector<unsigned> want = {'a', 0xE9, ' ', 0x416, 0xD834, 0xDD1E};
    EXPECT_TRUE(game.wait_for([&](const std::vector<Message>& all) { return only(all, {WM_CHAR}).size() >= want.size(); }));
    EXPECT_EQ(chars(), want);
}

TEST_F(Keys, NoEventsInsertNothing) { EXPECT_EQ(os.send_input({}), 0u); }

}  // namespace
}  // namespace corvel::wintest
