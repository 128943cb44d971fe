#pragma once
// Chat and team against a scripted game: the menu fixture's manual clock, recorded keys and timed
// game lines, plus recording fakes of the paste, the submit and the focus probe, and a snapshot of
// every lock, pause and flag a send holds at each key it presses.
#include <optional>
#include <string>
#include <vector>

#include "../actions/menu_fixture.h"
#include "actions/coordination.h"
#include "actions/session_state.h"
#include "keyboard/keyboard.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

// What a send held when it pressed a key or pasted.
struct ChatHeld {
    std::string key;
    bool reserve = false;
    bool typing = false;
    bool query = false;
    int pause = 0;
    bool nav_paused = false;
    bool focus_flag = false;
    bool operator==(const ChatHeld&) const = default;
};

class ChatTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        focus_flag_before_ = shared_state::suppress_focus_pause.is_set();
        seams_.install(keyboard::paste_text_hook(), [this](std::string_view text) {
            pasted_.emplace_back(text);
            held_.push_back(snapshot("paste"));
            if (paste_raises_) throw ScriptExit{"Script aborted by user.", 1};
        });
        seams_.install(keyboard::submit_text_hook(), [this] { return submit_result_; });
        seams_.install(keyboard::focus_state_hook(), [this] {
            if (focus_answers_.empty()) return std::string("none");
            std::string f = focus_answers_.front();
            if (focus_answers_.size() > 1) focus_answers_.erase(focus_answers_.begin());
            return f;
        });
        chain_ = [this](const std::string& key) { held_.push_back(snapshot(key)); };
        on_key_ = [this](const std::string& key) {
            chain_(key);
            if (reaction_) reaction_(key);
        };
    }

    void TearDown() override {
        actions::set_nav_paused(false);
        if (focus_flag_before_)
            shared_state::suppress_focus_pause.set();
        else
            shared_state::suppress_focus_pause.clear();
        MenuTest::TearDown();
    }

    // The last line of a record, "" when there is none (a failing check must not read past the end).
    static std::string last_of(const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.back(); }

    static ChatHeld snapshot(const std::string& key) {
        ChatHeld h;
        h.key = key;
        h.reserve = actions::auto_reply_lock().held_by_current_thread();
        h.typing = shared_state::typing_exclusive.held_by_current_thread();
        h.query = shared_state::query_lock.depth() > 0;
        h.pause = shared_state::detail::pause_depth();
        h.nav_paused = actions::nav_paused();
        h.focus_flag = shared_state::suppress_focus_pause.is_set();
        return h;
    }

    // Everything a send takes is free again, and the flags are as a send leaves them.
    void expect_all_given_back(bool focus_flag) {
        EXPECT_TRUE(actions::auto_reply_lock().acquire(false));
        actions::auto_reply_lock().release();
        EXPECT_TRUE(shared_state::typing_exclusive.acquire(false));
        shared_state::typing_exclusive.release();
        EXPECT_EQ(shared_state::query_lock.depth(), 0);
        EXPECT_EQ(shared_state::detail::pause_depth(), 0);
        EXPECT_FALSE(actions::nav_paused());
        EXPECT_EQ(shared_state::suppress_focus_pause.is_set(), focus_flag);
    }

    // The game names the channel a press of Delete moves to, after the given presses.
    void channels_answer(const std::string& name, int on_press = 1) {
        reaction_ = [this, name, on_press, n = 0](const std::string& key) mutable {
            if (key == "delete" && ++n == on_press) say(name, 0.05);
            if (extra_reaction_) extra_reaction_(key);
        };
    }

    std::function<void(const std::string&)> chain_, reaction_, extra_reaction_;
    std::vector<ChatHeld> held_;
    std::vector<std::string> pasted_;
    std::vector<std::string> focus_answers_;
    bool submit_result_ = true;
    bool paste_raises_ = false;
    bool focus_flag_before_ = true;
};

}  // namespace corvel::testing
