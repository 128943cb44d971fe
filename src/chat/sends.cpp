#include "chat/sends.h"

#include <atomic>
#include <string>

#include "actions/coordination.h"
#include "actions/session_state.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "chat/chat.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "repair/repair.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::chat {

namespace {

std::atomic<double>& quiet_until() {
    static auto& t = *new std::atomic<double>(0.0);  // read by the speech thread during exit
    return t;
}

void chat_log(const std::string& message, const logger::Speak& speak = {}) { logger::log("chat", message, speak); }

// Gives back what a send took, in the order the release steps name, however the send ends.
struct SendRelease {
    bool typing_held = false;
    bool focus_was_set = false;
    ~SendRelease() {
        if (typing_held) shared_state::typing_exclusive.release();
        actions::set_nav_paused(false);
        if (focus_was_set) shared_state::suppress_focus_pause.set();
    }
};

struct QueryHold {
    QueryHold() { shared_state::query_lock.acquire(); }
    ~QueryHold() { shared_state::query_lock.release(); }
    QueryHold(const QueryHold&) = delete;
    QueryHold& operator=(const QueryHold&) = delete;
};

// Notes the focus flag and clears it, so the abort check does not pause the run while the box is open.
bool take_focus_flag() {
    const bool was = shared_state::suppress_focus_pause.is_set();
    shared_state::suppress_focus_pause.clear();
    return was;
}

bool box_has_focus(const std::string& focus) { return !focus.empty() && focus != "none"; }

// The proof of the reply: the chat box must have let go of the keyboard. The chat key's key-up went
// while the box had it, so the game still holds that key until its handler takes the key-up owed.
void close_chat_box() {
    std::string focus = keyboard::focus_state();
    if (!box_has_focus(focus)) {
        (void)keyboard::flush_owed_key_ups();
        return;
    }
    chat_log("the chat box still has focus (" + focus + ") \u2014 closing it so the keys go back to the game");
    for (int i = 0; i < CLOSE_BOX_ESCAPES; ++i) {
        keyboard::keypress("esc");
        clock::sleep(0.25);
        focus = keyboard::focus_state();
        if (!box_has_focus(focus)) {
            (void)keyboard::flush_owed_key_ups();
            return;
        }
    }
    chat_log("could not close the chat box (" + focus + "); the run will keep typing into it",
             {.also_speak = true, .speak_text = "The chat box will not close."});
}

}  // namespace

std::string quoted_head(std::string_view text, long limit) { return text::repr(text::cp_slice(text, 0, limit)); }

double auto_reply_suppress_until() { return quiet_until().load(); }
void set_auto_reply_suppress_until(double t) { quiet_until().store(t); }

bool select_chat_channel(std::string_view channel_name, int max_presses) {
    const std::string wanted = text::lower(text::strip(channel_name));
    for (int i = 0; i < max_presses; ++i) {
        const double checkpoint = clock::monotonic();
        keyboard::keypress("delete");
        clock::sleep(CHANNEL_SETTLE);
        for (const auto& u : speech::utterances_since(checkpoint))
            if (text::lower(text::strip(u.text)) == wanted) return true;
    }
    return false;
}

bool select_private_chat_channel(int max_presses) { return select_chat_channel(PRIVATE_CHANNEL, max_presses); }

void do_auto_reply(const std::string& sender) {
    Lock& reserve = actions::auto_reply_lock();
    if (!reserve.acquire(false)) {
        chat_log("reply to " + sender + " skipped \u2014 another reply in progress");
        return;
    }
    struct Outer {
        Lock& reserve;
        ~Outer() {
            set_auto_reply_suppress_until(clock::monotonic() + QUIET_AT_END);
            reserve.release();
        }
    } outer{reserve};
    set_auto_reply_suppress_until(clock::monotonic() + QUIET_AT_START);
    chat_log("private message from " + text::repr(sender) + "; auto-replying",
             {.also_speak = true, .speak_text = "Replying to " + sender + "."});

    auto pause = shared_state::background_paused();
    actions::claim_nav_pause();
    SendRelease inner;
    inner.focus_was_set = take_focus_flag();
    const double repair_wait_from = clock::monotonic();
    while (repair::repair_running().is_set() && clock::monotonic() - repair_wait_from < REPAIR_WAIT) clock::sleep(REPAIR_POLL);
    if (repair::repair_running().is_set()) {  // never type into the repair menu
        chat_log("reply to " + sender + " skipped \u2014 a repair still has the game's menus");
        return;
    }
    // Without the typing lock after its wait the reply types anyway: a stuck holder must not mute it.
    inner.typing_held = shared_state::typing_exclusive.acquire(true, TYPING_WAIT);

    QueryHold query;
    clock::sleep(0.2);
    if (!select_private_chat_channel()) {
        chat_log("could not select 'Private chat' channel; skipping reply");
        return;
    }
    clock::sleep(0.15);
    keyboard::keypress("shift+end");  // the most recent private-chat user
    clock::sleep(0.15);
    keyboard::keypress(CHAT_BOX_KEY);
    clock::sleep(0.15);
    keyboard::paste_text(auto_reply_text());
    clock::sleep(0.25);
    const bool left_the_box = keyboard::submit_text();
    clock::sleep(0.3);
    close_chat_box();
    if (left_the_box)
        chat_log("reply sent to " + sender);
    else
        chat_log("reply to " + sender + " may not have been sent \u2014 the line did not leave the box");
}

bool send_broadcast(const std::string& text) {
    if (actions::death_recovery_running()) return false;
    if (repair::repair_running().is_set() || shared_state::pause_background.is_set()) return false;
    Lock& reserve = actions::auto_reply_lock();
    if (!reserve.acquire(true, BROADCAST_RESERVE_WAIT)) return false;
    if (!shared_state::typing_exclusive.acquire(true, TYPING_WAIT)) {
        reserve.release();
        return false;
    }
    struct Outer {
        Lock& reserve;
        ~Outer() {
            shared_state::typing_exclusive.release();
            reserve.release();
        }
    } outer{reserve};
    auto pause = shared_state::background_paused();
    actions::claim_nav_pause();
    SendRelease inner;  // typing_exclusive is the outer guard's here
    inner.focus_was_set = take_focus_flag();

    QueryHold query;
    clock::sleep(0.2);
    if (!select_chat_channel(PUBLIC_CHANNEL)) {
        chat_log("broadcast: could not select 'Public chat'; will retry");
        return false;
    }
    clock::sleep(0.15);
    keyboard::keypress("shift+home");
    clock::sleep(0.25);
    keyboard::keypress(CHAT_BOX_KEY);
    clock::sleep(0.15);
    keyboard::paste_text(text);
    clock::sleep(0.25);
    keyboard::keypress("enter");
    clock::sleep(0.6);
    static const Regex& throttle = *new Regex(THROTTLE_PATTERN, Regex::IGNORECASE);
    for (const auto& line : speech::recent_speech(THROTTLE_LOOKBACK)) {
        if (!throttle.search(line)) continue;
        chat_log("broadcast rejected by the game (throttle): " + quoted_head(text, 40) + "; will retry");
        keyboard::keypress("esc");
        return false;
    }
    chat_log("broadcast sent to global (" + std::to_string(text::cp_length(text)) + " chars): " + text::repr(text),
             {.also_speak = true, .speak_text = "Broadcast sent."});
    return true;
}

CORVEL_HOOK(send_broadcast_hook, bool(const std::string&), [](const std::string& text) { return send_broadcast(text); })

// The quiet after a send is the run's own.
CORVEL_STATE_RESETS("chat", [] { set_auto_reply_suppress_until(0.0); }, nullptr)

}  // namespace corvel::chat
