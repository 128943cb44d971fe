// The link to the game's agent from a Windows process, through the Winsock socket layer, against its
// real peer: the practice world running on the host (tools/windows.sh starts it and names its
// loopback port in CORVEL_PRACTICE_WORLD_PORT; a Wine process reaches the host's loopback).
#include <gtest/gtest.h>

// The engine's headers before windows.h, whose macros take some of their names.
#include "agentlink/agentlink.h"
#include "config/config.h"
#include "speech/speech.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvel::wintest {
namespace {

constexpr long long VK_E = 69;  // the game's position key: it speaks "street;city;x;y;map"

class GameLink : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("CORVEL_PRACTICE_WORLD_PORT");
        if (port == nullptr || *port == '\0')
            GTEST_SKIP() << "CORVEL_PRACTICE_WORLD_PORT names no practice world (tools/windows.sh --test starts one)";
        speech::install_hooks();  // the push reader's lines reach the speech dispatcher
        config::set("agent_host", std::string("127.0.0.1"));
        config::set("agent_port", static_cast<std::int64_t>(std::stoll(port)));
    }
    void TearDown() override { agentlink::stop(); }
};

TEST_F(GameLink, BothChannelsOpenASpokenLineIsHeardAndThePositionAnswers) {
    std::mutex mu;
    std::condition_variable heard_cv;
    std::optional<std::pair<long long, long long>> heard;
    speech::Subscription position(R"(;(\d+);(\d+);[^;]*$)", [&](const RegexMatch& m) {
        std::lock_guard lock(mu);
        heard.emplace(std::stoll(m.group(1)), std::stoll(m.group(2)));
        heard_cv.notify_all();
    });

    std::atomic<bool> greeted{false};
    auto greeting = agentlink::connected_hook().install([&] { greeted = true; });

    ASSERT_TRUE(agentlink::start()) << "no ping answered on the request channel";
    // The push channel is greeted on its own thread.
    for (int i = 0; i < 500 && !greeted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(greeted) << "the push channel was not greeted";
    ASSERT_TRUE(agentlink::is_attached());

    // The position key makes the game speak where the character stands, pushed as a speech line.
    ASSERT_TRUE(agentlink::rpc_sendkey(VK_E, true));
    ASSERT_TRUE(agentlink::rpc_sendkey(VK_E, false));
    std::unique_lock lock(mu);
    ASSERT_TRUE(heard_cv.wait_for(lock, std::chrono::seconds(10), [&] { return heard.has_value(); }))
        << "no position line reached the dispatcher; last line: '" << speech::last_spoken() << "'";
    const auto tile = *heard;
    lock.unlock();

    const auto pos = agentlink::rpc_playerpos();
    ASSERT_TRUE(pos) << "no answer to the position request";
    EXPECT_EQ(pos->wx / 1000, tile.first);
    EXPECT_EQ(pos->wy / 1000, tile.second);
}

}  // namespace
}  // namespace corvel::wintest
