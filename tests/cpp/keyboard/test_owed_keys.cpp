// Key-ups owed to the game: a key-up that missed the agent while the link is up is kept and sent
// again by the agent as soon as it answers; the stand-in agent takes keys or refuses them on demand,
// and whatever falls past it lands in the fake desktop's SendInput.
#include <atomic>
#include <string>
#include <vector>

#include "../agentlink/fake_agent.h"
#include "../agentlink/fresh_link.h"
#include "config/config.h"
#include "keyboard_fixture.h"

namespace kb = corvel::keyboard;
namespace al = corvel::agentlink;
using corvel::testing::FakeAgent;
using corvel::testing::KeyboardTest;

namespace {

using Reply = std::optional<std::vector<std::string>>;

class OwedKeyUps : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        kb::detail::forget_owed_key_ups();
        corvel::config::set("agent_host", std::string("127.0.0.1"));
        corvel::config::set("agent_port", static_cast<int64_t>(agent_.port()));
        agent_.respond([this](const FakeAgent::Request& r) -> Reply {
            if (r.method == "ping") return FakeAgent::lines({r.id + " OK pong"});
            if (r.method == "key" && answering.load()) return FakeAgent::lines({r.id + " OK " + al::enc("taken=1")});
            return FakeAgent::lines({r.id + " ERR not now"});
        });
        ASSERT_TRUE(corvel::testing::start_link_fresh());
    }
    void TearDown() override {
        al::stop();
        kb::detail::forget_owed_key_ups();
        KeyboardTest::TearDown();
    }
    void clear_requests_seen() { seen_ = agent_.requests().size(); }
    // The key events asked of the agent since clear_requests_seen, as "<vk>:<1|0>", in order.
    std::vector<std::string> taken_since(bool ups_only = false) {
        std::vector<std::string> out;
        size_t n = 0;
        for (const auto& r : agent_.requests()) {
            if (n++ < seen_ || r.method != "key" || r.args.size() < 2) continue;
            if (ups_only && r.args[1] != "0") continue;
            out.push_back(r.args[0] + ":" + r.args[1]);
        }
        return out;
    }

    std::atomic<bool> answering{true};
    FakeAgent agent_;

private:
    size_t seen_ = 0;
};

}  // namespace

TEST_F(OwedKeyUps, AKeyUpTheAgentRefusedGoesAgainWithItsNextAnsweredEvent) {
    answering = false;
    kb::press_vk(87, false);  // refused: on to SendInput, which the game's bindings ignore
    EXPECT_EQ(kb::owed_key_ups(), (std::vector<int>{87}));
    answering = true;
    clear_requests_seen();
    kb::press_vk(49, true);
    EXPECT_EQ(taken_since(), (std::vector<std::string>{"49:1", "87:0"}));
    EXPECT_TRUE(kb::owed_key_ups().empty());
}

TEST_F(OwedKeyUps, WhatSettlesADebtAndWhatDoesNot) {
    struct Case {
        const char* what;
        bool answering_then;
        bool down;
        std::vector<int> owed_after;
    };
    const Case cases[] = {
        {"a key-down that reached the game (the key belongs to its presser again)", true, true, {}},
        {"a key-up that reached the game", true, false, {}},
        {"a key-down that missed the agent", false, true, {87}},
        {"a key-up that missed the agent again", false, false, {87}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kb::detail::forget_owed_key_ups();
        answering = false;
        kb::press_vk(87, false);
        answering = c.answering_then;
        kb::press_vk(87, c.down);
        EXPECT_EQ(kb::owed_key_ups(), c.owed_after);
    }
}

TEST_F(OwedKeyUps, NothingIsOwedWhileTheLinkIsStopped) {
    al::stop();
    kb::press_vk(87, false);
    EXPECT_TRUE(kb::owed_key_ups().empty());
}

TEST_F(OwedKeyUps, FlushSendsOnlyByTheAgentAndKeepsWhatItCouldNotSend) {
    answering = false;
    kb::press_vk(65, false);
    kb::press_vk(68, false);
    os->inputs.clear();
    EXPECT_TRUE(kb::flush_owed_key_ups().empty());
    EXPECT_TRUE(os->sent().empty()) << "a debt is never paid by SendInput";
    EXPECT_EQ(kb::owed_key_ups(), (std::vector<int>{65, 68}));
    answering = true;
    EXPECT_EQ(kb::flush_owed_key_ups(), (std::vector<int>{65, 68}));
    EXPECT_TRUE(kb::owed_key_ups().empty());
}

TEST_F(OwedKeyUps, RunKeysGoUpExceptTheOnesHeldNow) {
    auto keys = kb::run_keys_hook().install([] { return std::vector<std::string>{"J", "shift+x", "no such key", "w"}; });
    kb::keydown("d");
    clear_requests_seen();
    EXPECT_EQ(kb::let_go_of_run_keys(), (std::vector<std::string>{"w", "a", "s", "j", "shift", "x"}));
    EXPECT_EQ(taken_since(true), (std::vector<std::string>{"87:0", "65:0", "83:0", "74:0", "160:0", "88:0"}));
    kb::keyup("d");
}
