// Text and digit entry and the quantity dialog keys, with the agent down.
#include <chrono>

#include "base/errors.h"
#include "keyboard_fixture.h"
#include "shared_state/abort_pump.h"

namespace kb = corvel::keyboard;
using corvel::testing::key_in;
using corvel::testing::KeyInput;
using corvel::testing::KeyboardTest;
using corvel::testing::Hwnd;

namespace {

KeyInput unicode(char16_t unit, bool down) { return KeyInput{0, static_cast<std::uint16_t>(unit), down ? 4u : 6u}; }

}  // namespace

TEST_F(KeyboardTest, PasteGoesThroughTheClipboardAndCtrlV) {
    kb::paste_text("h\u00e9llo \U0001F600");
    EXPECT_EQ(os->clipboard, "h\u00e9llo \U0001F600");
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(162, 0), key_in(86, 0), key_in(86, 2), key_in(162, 2)}));
    EXPECT_EQ(os->frees, 0);  // the clipboard owns the block
    EXPECT_EQ(console_text(), "");
}

TEST_F(KeyboardTest, PasteWithTheClipboardHeldFallsBackToUnicodeEvents) {
    os->open_fails = true;
    kb::paste_text("ok");
    EXPECT_EQ(os->open_calls, 15);  // 5 tries in each of 3 attempts
    EXPECT_EQ(os->frees, 3);        // every block that was not handed over is freed
    EXPECT_EQ(console_text(),
              "[keyboard] paste_text: OpenClipboard failed (attempt 1)\n"
              "[keyboard] paste_text: OpenClipboard failed (attempt 2)\n"
              "[keyboard] paste_text: OpenClipboard failed (attempt 3)\n"
              "[keyboard] paste_text: all attempts failed \u2014 using type_unicode fallback\n");
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{unicode(u'o', true), unicode(u'o', false), unicode(u'k', true),
                                                 unicode(u'k', false)}));
    EXPECT_FALSE(os->clipboard.has_value());
}

TEST_F(KeyboardTest, PasteReportsAllocationAndLockFailuresPerAttempt) {
    os->alloc_fails = true;
    kb::paste_text("x");
    EXPECT_NE(console_text().find("[keyboard] paste_text: GlobalAlloc failed (attempt 3)\n"), std::string::npos);
    os->alloc_fails = false;
    os->lock_fails = true;
    kb::paste_text("x");
    EXPECT_NE(console_text().find("[keyboard] paste_text: GlobalLock failed (attempt 2)\n"), std::string::npos);
    EXPECT_EQ(os->frees, 3);
    EXPECT_EQ(os->open_calls, 0);
}

TEST_F(KeyboardTest, PasteWhoseBlockTheClipboardRefusesFreesItAndPressesNoCtrlV) {
    os->set_fails = true;
    kb::paste_text("ok");
    EXPECT_EQ(os->frees, 3);  // the refused block stays the caller's, one per attempt
    EXPECT_TRUE(os->blocks.empty());
    EXPECT_NE(console_text().find("[keyboard] paste_text: SetClipboardData failed (attempt 3)\n"), std::string::npos);
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{unicode(u'o', true), unicode(u'o', false), unicode(u'k', true),
                                                 unicode(u'k', false)}));
}

TEST_F(KeyboardTest, TypeStringWrapsShiftedCharactersInShift) {
    kb::type_string("aB!", 0.0);
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{
                              key_in(65, 0), key_in(65, 2),                                       // a
                              key_in(160, 0), key_in(66, 0), key_in(66, 2), key_in(160, 2),       // B
                              key_in(160, 0), key_in(49, 0), key_in(49, 2), key_in(160, 2),       // !
                          }));
    EXPECT_EQ(aborts_checked, 3);  // once per character
}

TEST_F(KeyboardTest, TypeStringSkipsWhatTheLayoutCannotTypeAndStopsOnAbort) {
    kb::type_string("a\u00e9", 0.0);
    EXPECT_EQ(os->sent().size(), 2u);
    EXPECT_NE(console_text().find("[keyboard] type_string: no key for U+00E9"), std::string::npos);
    os->inputs.clear();
    int n = 0;
    auto pump = corvel::shared_state::abort_pump_hook().install([&] {
        if (++n == 2) throw corvel::ScriptExit{"Script aborted by user.", 0};
    });
    EXPECT_THROW(kb::type_string("ab", 0.0), corvel::ScriptExit);
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(65, 0), key_in(65, 2)}));  // nothing left down
    EXPECT_FALSE(kb::key_lock().locked());
}

TEST_F(KeyboardTest, TypeUnicodeSendsEachUnitDownAndUp) {
    kb::type_unicode("\u00e9\U0001F600", 0.0);
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{unicode(0xE9, true), unicode(0xE9, false), unicode(0xD83D, true),
                                                 unicode(0xD83D, false), unicode(0xDE00, true),
                                                 unicode(0xDE00, false)}));
}

TEST_F(KeyboardTest, TypeUnicodeInBackgroundModeNeverTouchesSendInput) {
    kb::set_background_mode(true);
    kb::type_unicode("abc");
    EXPECT_TRUE(os->sent().empty());
}

TEST_F(KeyboardTest, DigitRoutes) {
    game_in_front();
    EXPECT_EQ(kb::type_digits("", 0.0, std::string("nosuch")), "");  // empty digits win over a bad route
    EXPECT_EQ(kb::type_digits("-25", 0.0, std::string("awt")), "");   // the agent is down
    EXPECT_TRUE(os->sent().empty());
    EXPECT_EQ(kb::type_digits("-25", 0.0), "sendinput");               // no route: real keystrokes
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(50, 0), key_in(50, 2), key_in(53, 0), key_in(53, 2)}));
    try {
        kb::type_digits("7", 0.0, std::string("clipboard"));
        ADD_FAILURE() << "no error for an unknown route";
    } catch (const corvel::ValueError& e) {
        EXPECT_STREQ(e.what(), "unknown typing route 'clipboard'");
    }
    os->inputs.clear();
    EXPECT_EQ(kb::type_digits("0", 0.0, std::string("handler")), "handler");
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(48, 0), key_in(48, 2)}));
}

TEST_F(KeyboardTest, RealDigitsWaitAtLeastTenMillisecondsAroundEachEvent) {
    game_in_front();
    ASSERT_TRUE(kb::type_digits_sendinput("12", 0.0));
    auto& in = os->inputs;
    ASSERT_EQ(in.size(), 4u);
    for (std::size_t i = 1; i < in.size(); ++i)
        EXPECT_GE(std::chrono::duration<double>(in[i].at - in[i - 1].at).count(), 0.0095);
}

TEST_F(KeyboardTest, RealDigitsAreNeverSprayedIntoAnotherWindow) {
    Hwnd game = os->add("Vellmark", "SunAwtFrame", 5120);
    os->fg = os->add("Untitled - Notepad", "Notepad", 77);
    os->refuse_foreground = true;
    EXPECT_FALSE(kb::type_digits_sendinput("42", 0.0));
    EXPECT_EQ(kb::type_digits("42", 0.0), "");
    EXPECT_TRUE(os->sent().empty());
    EXPECT_GT(os->set_foreground_calls, 0);
    // Once the game can come to the front, the digits go.
    os->refuse_foreground = false;
    EXPECT_TRUE(kb::type_digits_sendinput("4", 0.0));
    EXPECT_EQ(os->fg, game);
}

TEST_F(KeyboardTest, GameInFrontWithoutBringNeverFocuses) {
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->fg = os->add("Other", "Notepad", 77);
    EXPECT_FALSE(kb::game_in_front(false));
    EXPECT_EQ(os->set_foreground_calls, 0);
}

TEST_F(KeyboardTest, GameDialogInFrontCountsAsTheGame) {
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->fg = os->add("", "SunAwtDialog", 5120);  // the untitled quantity prompt
    EXPECT_TRUE(kb::game_in_front(false));
}

TEST_F(KeyboardTest, InputBackendIsReadyInForegroundModeWithoutAgent) {
    EXPECT_TRUE(kb::input_backend_ready());
    kb::set_background_mode(true);
    EXPECT_FALSE(kb::input_backend_ready());
}

TEST_F(KeyboardTest, SubmitQuantityByRoute) {
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->fg = os->add("Other", "Notepad", 77);
    os->refuse_foreground = true;
    EXPECT_FALSE(kb::submit_quantity(std::string("sendinput")));
    EXPECT_TRUE(os->sent().empty());
    for (auto route : {std::optional<std::string>{}, std::optional<std::string>{"nosuch"},
                       std::optional<std::string>{"handler"}}) {
        os->inputs.clear();
        EXPECT_TRUE(kb::submit_quantity(route));
        EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(13, 0), key_in(13, 2)}));
    }
}

TEST_F(KeyboardTest, EscapeQuantityUsesBothDoorsOnlyWithTheGameInFront) {
    game_in_front();
    kb::escape_quantity();
    auto& in = os->inputs;
    ASSERT_EQ(os->sent(), (std::vector<KeyInput>{key_in(27, 0), key_in(27, 2), key_in(27, 0), key_in(27, 2)}));
    ASSERT_GE(in.size(), 2u);
    EXPECT_GE(std::chrono::duration<double>(in[1].at - in[0].at).count(), 0.029);
    ASSERT_GE(in.size(), 3u);
    EXPECT_GE(std::chrono::duration<double>(in[2].at - in[1].at).count(), 0.149);

    os->inputs.clear();
    os->fg = os->add("Other", "Notepad", 77);
    os->refuse_foreground = true;
    kb::escape_quantity();
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(27, 0), key_in(27, 2)}));  // the key-handler Escape only
}

TEST_F(KeyboardTest, EscapeQuantitySwallowsOrdinaryErrorsButNotTheEndOfTheRun) {
    game_in_front();
    os->input_result = [](const KeyInput&) -> unsigned { throw corvel::OSError("gone"); };
    EXPECT_NO_THROW(kb::escape_quantity());
    os->input_result = nullptr;
    auto pump = corvel::shared_state::abort_pump_hook().install([] { throw corvel::ScriptExit{"Script aborted by user.", 0}; });
    EXPECT_THROW(kb::escape_quantity(), corvel::ScriptExit);
}
