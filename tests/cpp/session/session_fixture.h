#pragma once
// Session life against a scripted game: the menu fixture's manual clock, recorded keys and timed
// game lines, a fake desktop whose foreground the test sets, and the agent's attachment, position
// and HP answered by the test.
#include <optional>
#include <string>

#include "../actions/menu_fixture.h"
#include "../platform/fake_platform.h"
#include "agentlink/agentlink.h"
#include "config/config.h"
#include "window/window.h"
#include "wire/types.h"

namespace corvel::testing {

class SessionTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // A re-attach the guard asks for finds nobody at once (port 1 refuses) and is stopped after.
        config::set("agent_host", std::string("127.0.0.1"));
        config::set("agent_port", static_cast<int64_t>(1));
        seams_.install(agentlink::is_attached_hook(), [this] { return attached_; });
        seams_.install(agentlink::rpc_playerpos_hook(), [this] { return pos_; });
        seams_.install(agentlink::rpc_playerhp_hook(), [this] {
            ++hp_reads_;
            return hp_;
        });
        seams_.install(window::focus_game_hook(), [](const window::Hint&, int, double) { return false; });
        game_ = os->add("Vellmark", "SunAwtFrame", 5120);
        notepad_ = os->add("Untitled - Notepad", "Notepad", 7000);
        game_in_front(true);
    }

    void TearDown() override {
        agentlink::stop();
        MenuTest::TearDown();
    }

    void game_in_front(bool front) { os->fg = front ? game_ : notepad_; }

    FakePlatformScope os;
    bool attached_ = true;
    std::optional<wire::WorldPos> pos_;
    std::optional<long long> hp_;
    int hp_reads_ = 0;
    Hwnd game_ = 0, notepad_ = 0;
};

}  // namespace corvel::testing
