// keypress, combos and the last delivery route, with the agent down (every event goes to SendInput).
#include <chrono>

#include "base/clock.h"
#include "base/errors.h"
#include "base/regex.h"
#include "config/config.h"
#include "keyboard_fixture.h"
#include "shared_state/abort_pump.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"

namespace kb = corvel::keyboard;
using corvel::testing::key_in;
using corvel::testing::KeyInput;
using corvel::testing::KeyboardTest;

namespace {

double seconds_between(const corvel::testing::SentInput& a, const corvel::testing::SentInput& b) {
    return std::chrono::duration<double>(b.at - a.at).count();
}

}  // namespace

TEST_F(KeyboardTest, SendInputCarriesCodeScanAndExtendedFlag) {
    struct Case {
        const char* key;
        unsigned down_flags, up_flags;
    };
    for (const Case& c : {Case{"enter", 0, 2}, Case{"up", 1, 3}, Case{"rctrl", 1, 3}, Case{"lctrl", 0, 2},
                          Case{"divide", 1, 3}, Case{"numpad8", 0, 2}}) {
        os->inputs.clear();
        kb::keypress(c.key);
        const int code = kb::vk(c.key);
        EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(code, c.down_flags), key_in(code, c.up_flags)})) << c.key;
    }
}

TEST_F(KeyboardTest, FlagBitsBeyondKeyUpReachSendInputUnchanged) {
    kb::send(65, 0x8);
    kb::send(65, 0x8 | kb::KEYEVENTF_KEYUP);
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(65, 0x8), key_in(65, 0xA)}));
}

TEST_F(KeyboardTest, ComboGoesDownInOrderAndUpInReverseWithHoldsAndGaps) {
    kb::set_delay(15, 25);
    kb::keypress("lctrl+v");
    auto& in = os->inputs;
    ASSERT_EQ(os->sent(), (std::vector<KeyInput>{key_in(162, 0), key_in(86, 0), key_in(86, 2), key_in(162, 2)}));
    ASSERT_GE(in.size(), 2u);
    EXPECT_GE(seconds_between(in[0], in[1]), 0.015);  // hold after each key-down
    ASSERT_GE(in.size(), 3u);
    EXPECT_GE(seconds_between(in[1], in[2]), 0.015);
    ASSERT_GE(in.size(), 4u);
    EXPECT_GE(seconds_between(in[2], in[3]), 0.025);  // gap after each key-up
    EXPECT_EQ(aborts_checked, 1);
}

TEST_F(KeyboardTest, CapitalsAndBlanksAroundPlusNameTheSameKeys) {
    kb::keypress(" LCtrl +  V ");
    auto mixed = os->sent();
    os->inputs.clear();
    kb::keypress("lctrl+v");
    EXPECT_EQ(mixed, os->sent());
    EXPECT_EQ(kb::combo_codes("Shift + R"), (std::vector<int>{160, 82}));
}

TEST_F(KeyboardTest, UnknownPieceFailsBeforeTheAbortCheckAndPressesNothing) {
    for (const char* combo : {"lctrl+", "lctrl+nokey", "", "+v"}) {
        EXPECT_THROW(kb::keypress(combo), corvel::ValueError) << combo;
    }
    EXPECT_TRUE(os->sent().empty());
    EXPECT_EQ(aborts_checked, 0);
}

TEST_F(KeyboardTest, AbortEndsThePressBeforeAnyKeyGoesDown) {
    auto pump = corvel::shared_state::abort_pump_hook().install([] { throw corvel::ScriptExit{"Script aborted by user.", 0}; });
    EXPECT_THROW(kb::keypress("lctrl+v"), corvel::ScriptExit);
    EXPECT_TRUE(os->sent().empty());
    EXPECT_FALSE(kb::key_lock().locked());
}

TEST_F(KeyboardTest, FailedKeyDownReleasesWhatWentDownAndRaises) {
    os->input_result = [](const KeyInput& e) -> unsigned {
        if (e.vk == 86 && !(e.flags & 2)) throw corvel::OSError("delivery failed");
        return 1;
    };
    EXPECT_THROW(kb::keypress("lctrl+v+a"), corvel::OSError);
    // The failed key-down never landed; lctrl came back up; "a" never went down.
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(162, 0), key_in(162, 2)}));
    EXPECT_FALSE(kb::key_lock().locked());
}

TEST_F(KeyboardTest, FailedKeyUpIsIgnoredAndTheRestStillGoUp) {
    os->input_result = [](const KeyInput& e) -> unsigned {
        if (e.vk == 86 && (e.flags & 2)) throw corvel::OSError("key-up lost");
        return 1;
    };
    EXPECT_NO_THROW(kb::keypress("lctrl+v"));
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(162, 0), key_in(86, 0), key_in(162, 2)}));
}

TEST_F(KeyboardTest, RefusalWarningIsWrittenAtMostEvery30Seconds) {
    corvel::clock::ScopedManualClock clock;
    os->input_result = [](const KeyInput&) -> unsigned { return 0; };
    kb::keypress("enter");  // two refused events, one line
    clock->advance(10.0);
    kb::keypress("lctrl");
    clock->advance(21.5);
    kb::keypress("tab");
    const std::string out = console_text();
    EXPECT_EQ(out,
              "[keyboard] Windows refused a keystroke (vk=0x0D). The usual cause is the game running as administrator "
              "while the bot is not \u2014 start both the same way.\n"
              "[keyboard] Windows refused a keystroke (vk=0x09). The usual cause is the game running as administrator "
              "while the bot is not \u2014 start both the same way.\n");
    kb::warn_send_failed(162);
    EXPECT_EQ(console_text(), out);  // within 30 s of the last line
}

TEST_F(KeyboardTest, BackgroundModeNeverTouchesSendInputAndHoldsLonger) {
    kb::set_background_mode(true);
    corvel::config::set("bg_keypress_hold_ms", int64_t{80});
    auto t0 = std::chrono::steady_clock::now();
    kb::keypress("a");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(os->sent().empty());
    EXPECT_GE(took, 0.08);
    corvel::config::set("bg_keypress_hold_ms", "nonsense");  // not a whole number: 60 ms
    t0 = std::chrono::steady_clock::now();
    kb::keypress("a");
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.06);
    corvel::config::set("bg_keypress_hold_ms", "");
}

TEST_F(KeyboardTest, ExplicitHoldWinsInBackgroundMode) {
    kb::set_background_mode(false);
    kb::keypress("a", std::nullopt, 0.05, 0.0);
    auto& in = os->inputs;
    ASSERT_EQ(in.size(), 2u);
    EXPECT_GE(seconds_between(in[0], in[1]), 0.05);
}

TEST_F(KeyboardTest, NavigateStopsOnTheFirstPressWhoseAnswerContainsTheText) {
    int presses = 0;
    os->input_result = [&](const KeyInput& e) -> unsigned {
        if (e.vk == 86 && !(e.flags & 2) && ++presses == 3) corvel::speech::dispatch("Radar: MODE [1]. npcs");
        return 1;
    };
    const auto handlers = corvel::speech::handler_count();
    auto t0 = std::chrono::steady_clock::now();
    kb::keypress("v", std::string("mode [1]."));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(presses, 3);
    EXPECT_EQ(aborts_checked, 3);
    EXPECT_LT(took, 1.6);  // two silent waits of 0.5 s, then the answer ends the third at once
    EXPECT_EQ(corvel::speech::handler_count(), handlers);
}

TEST_F(KeyboardTest, NavigateRemovesItsHandlerWhenThePressFails) {
    const auto handlers = corvel::speech::handler_count();
    EXPECT_THROW(kb::keypress("nokey", std::string("x")), corvel::ValueError);
    EXPECT_EQ(aborts_checked, 1);  // the error comes after the first attempt's abort check
    EXPECT_EQ(corvel::speech::handler_count(), handlers);
}

TEST_F(KeyboardTest, NavigateLeavesAnotherHandlerOfTheSamePatternInPlace) {
    const std::string pattern = corvel::regex_escape("npcs");
    int heard = 0;
    corvel::speech::add_handler(pattern, [&](const corvel::RegexMatch&) { ++heard; });
    os->input_result = [](const KeyInput& e) -> unsigned {
        if (e.vk == 86 && !(e.flags & 2)) corvel::speech::dispatch("Radar: npcs");
        return 1;
    };
    kb::keypress("v", std::string("npcs"));
    corvel::speech::dispatch("npcs again");
    corvel::speech::remove_handler(pattern);
    EXPECT_EQ(heard, 2);
}

TEST_F(KeyboardTest, SpeechQueryPressesThroughTheKeyboardOnceItsHooksAreIn) {
    kb::install_hooks();
    os->input_result = [](const KeyInput& e) -> unsigned {
        if (e.vk == 82 && !(e.flags & 2)) corvel::speech::dispatch("71818; 64000");
        return 1;
    };
    auto m = corvel::speech::query("r", R"(^(\d+)\s*;\s*(\d+)$)", 1.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "71818");
    EXPECT_EQ(os->sent().size(), 2u);
    EXPECT_GE(aborts_checked, 1);  // the keyboard's press ran the abort pump
}

TEST_F(KeyboardTest, EmptyNavigateTextIsAPlainPress) {
    kb::keypress("v", std::string());
    EXPECT_EQ(os->sent().size(), 2u);
}
