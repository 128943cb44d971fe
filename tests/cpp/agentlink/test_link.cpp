// The agent link against a scripted agent on loopback: request channels (ids, skipped lines, failure
// replies, time-outs, handshakes, the pool), the module's throttle, the push reader (events, back-off,
// outage lines, the bounded READY wait, stop/start without double dispatch) and the readers' caches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "../logger/logger_fixture.h"
#include "fresh_link.h"
#include "agentlink/agentlink.h"
#include "agentlink/link_internal.h"
#include "fake_agent.h"
#include "net/socket.h"
#include "speech/speech.h"

namespace corvel::testing {
namespace {

namespace al = agentlink;
using Lines = std::vector<std::string>;
using Reply = std::optional<std::vector<std::string>>;

// Answers ping with "pong" and everything else with what `answer` gives (nullopt: stay silent).
FakeAgent::Responder pinging(std::function<Reply(const FakeAgent::Request&)> answer = nullptr) {
    return [answer](const FakeAgent::Request& r) -> Reply {
        if (r.method == "ping") return FakeAgent::lines({r.id + " OK pong"});
        if (answer) return answer(r);
        return FakeAgent::lines({r.id + " OK"});
    };
}

class AgentLink : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        corvel::testing::stop_link_and_wait();  // a test of another suite may have left it started
        speech::install_hooks();  // the push reader's lines reach the speech dispatcher
        config::set("agent_host", std::string("127.0.0.1"));
        config::set("agent_port", static_cast<int64_t>(agent_.port()));
        agent_.respond(pinging());
    }
    void TearDown() override {
        al::stop();
        al::detail::set_backoff_sleep(nullptr);
        speech::clear_handlers();
        corvel::testing::stop_link_and_wait();
        LoggerTest::TearDown();
    }
    // Starts the link and waits until the push reader has been greeted and said so; the console is
    // cleared of that line unless keep_log.
    void start_attached(bool keep_log = false) {
        ASSERT_TRUE(al::start());
        ASSERT_TRUE(agent_.wait_until([&] {
            for (const auto& l : agent_lines())
                if (l.rfind("[agent]  connected to the in-game agent", 0) == 0) return true;
            return false;
        }));
        if (!keep_log) console_.clear();
    }
    Lines agent_lines() {
        Lines out;
        for (const auto& l : console_lines())
            if (l.rfind("[agent]", 0) == 0) out.push_back(l);
        return out;
    }
    std::vector<FakeAgent::Request> requests_for(const std::string& method) {
        std::vector<FakeAgent::Request> out;
        for (auto& r : agent_.requests())
            if (r.method == method) out.push_back(r);
        return out;
    }

    FakeAgent agent_;
};

// ---- request channels -------------------------------------------------------------------------

TEST_F(AgentLink, StoppedLinkRefusesWithoutTouchingTheNetwork) {
    EXPECT_FALSE(al::call("ping"));
    EXPECT_FALSE(al::ping());
    EXPECT_FALSE(al::rpc_playerpos());
    EXPECT_EQ(agent_.greetings("rpc"), 0);
    EXPECT_FALSE(al::is_attached());
}

TEST_F(AgentLink, OkWithoutPayloadIsEmptyTextAndDiffersFromFailure) {
    agent_.respond(pinging([](const FakeAgent::Request& r) -> Reply {
        if (r.method == "focus") return FakeAgent::lines({r.id + " OK"});
        return FakeAgent::lines({r.id + " ERR no"});
    }));
    start_attached();
    EXPECT_EQ(al::call("focus", {}, 5.0), std::optional<std::string>(""));
    EXPECT_EQ(al::call("other"), std::nullopt);
    EXPECT_TRUE(al::is_attached());
}

TEST_F(AgentLink, IdsCountUpAcrossChannelsAndRestarts) {
    start_attached();
    al::call("a");
    al::call("b");
    al::stop();
    clock_->advance(1.0);  // past the logger's repeat window, so the greeting line shows again
    start_attached();
    al::call("c");
    auto reqs = agent_.requests();
    ASSERT_GE(reqs.size(), 3u);
    for (size_t i = 1; i < reqs.size(); ++i) EXPECT_EQ(std::stoull(reqs[i].id), std::stoull(reqs[i - 1].id) + 1);
    EXPECT_EQ(reqs.back().method, "c");
}

TEST_F(AgentLink, SkipsLinesThatAreNotThisRequestsReply) {
    agent_.respond(pinging([](const FakeAgent::Request& r) -> Reply {
        long id = std::stol(r.id);
        return FakeAgent::lines({"EVENT speech Hello", std::to_string(id - 1) + " OK late", "", "garbage",
                                 r.id + " OK x"});
    }));
    start_attached();
    EXPECT_EQ(al::call("playerhp"), std::optional<std::string>("x"));
}

TEST_F(AgentLink, AReplyCutOffByTheAgentClosingIsRefusedQuietly) {
    // What the agent had sent when it closed the connection, without the line feed that ends a reply.
    const std::vector<std::string> partials = {"{id} OK 5230", "{id} OK", "{id} ERR bad", "{id}"};
    std::atomic<size_t> next{0};
    agent_.respond(pinging([&](const FakeAgent::Request& r) -> Reply {
        if (r.method != "playerhp") return FakeAgent::lines({r.id + " OK"});
        std::string partial = partials[next.fetch_add(1) % partials.size()];
        partial.replace(0, 4, r.id);
        return FakeAgent::cut_off(partial);
    }));
    start_attached();
    for (const auto& partial : partials) {
        EXPECT_EQ(al::call("playerhp"), std::nullopt) << partial;
        const int greetings = agent_.greetings("rpc");
        EXPECT_EQ(al::call("focus"), std::optional<std::string>("")) << "the next request connects afresh";
        EXPECT_EQ(agent_.greetings("rpc"), greetings + 1) << partial;
    }
    EXPECT_EQ(al::rpc_playerhp(), std::nullopt);
    EXPECT_TRUE(agent_lines().empty()) << "an end of stream is no failure reply";
}

TEST_F(AgentLink, FailureReplyIsThrottledPerCommandAndKeepsTheChannel) {
    agent_.respond(pinging([](const FakeAgent::Request& r) -> Reply {
        if (r.method == "mute") return FakeAgent::lines({r.id + " ERR"});
        return FakeAgent::lines({r.id + " ERR bad+args"});
    }));
    start_attached();
    const int greetings = agent_.greetings("rpc");
    clock_->set(2'000'000.0);
    EXPECT_FALSE(al::call("playerhp"));
    clock_->advance(10.0);
    EXPECT_FALSE(al::call("playerhp"));
    clock_->advance(51.0);  // 61 s after the first line
    EXPECT_FALSE(al::call("playerhp"));
    EXPECT_FALSE(al::call("mute", {"1"}));
    EXPECT_EQ(agent_lines(), (Lines{"[agent]  playerhp failed: bad args", "[agent]  playerhp failed: bad args",
                                    "[agent]  mute failed: ?"}));
    EXPECT_EQ(agent_.greetings("rpc"), greetings) << "a failure reply must not drop the connection";
}

TEST_F(AgentLink, TimeOutDropsTheChannelAndTheLateReplyIsNeverTaken) {
    std::atomic<int> mutes{0};
    agent_.respond(pinging([&](const FakeAgent::Request& r) -> Reply {
        if (r.method == "mute" && mutes.fetch_add(1) == 0) {
            // Answer late, on a thread of its own, so the next request on this connection sees it first.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            return FakeAgent::lines({r.id + " OK late-mute"});
        }
        return FakeAgent::lines({r.id + " OK " + r.method});
    }));
    start_attached();
    clock_->set(3'000'000.0);
    EXPECT_FALSE(al::call("mute", {"1"}, 0.5));
    EXPECT_EQ(agent_lines(), (Lines{"[agent]  mute did not answer within 0s \u2014 dropping this channel and reconnecting"}));
    // Every channel is idle, so the next request takes the first one again: a new connection. (Judged
    // by the connections the two requests came on: in a one-process run a thread left by another test
    // may open a channel of its own meanwhile.)
    EXPECT_EQ(al::call("focus"), std::optional<std::string>("focus"));
    ASSERT_FALSE(requests_for("mute").empty());
    ASSERT_FALSE(requests_for("focus").empty());
    EXPECT_GT(requests_for("focus").back().conn, requests_for("mute").front().conn);
    // A second time-out of the same command within 30 s logs nothing.
    agent_.respond(pinging([](const FakeAgent::Request&) -> Reply { return std::nullopt; }));
    clock_->advance(20.0);
    EXPECT_FALSE(al::call("mute", {"0"}, 0.2));
    EXPECT_EQ(agent_lines().size(), 1u);
}

TEST_F(AgentLink, LinesThatAreNotTheReplyNeverStretchARequestPastItsTimeOut) {
    struct Case {
        const char* what;
        std::vector<std::string> drip;  // what the agent keeps sending instead of the reply
    };
    const std::vector<Case> cases = {
        {"a stray event line every 20 ms", {"EVENT speech Hello\n"}},
        {"other requests' replies", {"1 OK late\n", "garbage\n", "\n"}},
        {"a line that never ends, a byte at a time", {"9", "9"}},
    };
    start_attached();
    clock_->set(3'500'000.0);
    for (const auto& c : cases) {
        agent_.respond(pinging([&c](const FakeAgent::Request& r) -> Reply {
            if (r.method == "playerpos") return FakeAgent::drip(c.drip);
            return FakeAgent::lines({r.id + " OK"});
        }));
        console_.clear();
        clock_->advance(31.0);  // past the time-out line's throttle
        auto call = std::async(std::launch::async, [] { return al::call("playerpos", {}, 1.0); });
        // A generous bound, far beyond the 1 s time-out: only a request the drip keeps alive gets near it.
        const bool ended = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!ended) agent_.drop_all();  // frees the request so the test can end
        EXPECT_EQ(call.get(), std::nullopt) << c.what;
        ASSERT_TRUE(ended) << c.what << ": the request outlived its time-out";
        EXPECT_EQ(agent_lines(),
                  (Lines{"[agent]  playerpos did not answer within 1s \u2014 dropping this channel and reconnecting"}))
            << c.what;
    }
    EXPECT_EQ(al::call("focus"), std::optional<std::string>("")) << "the dropped channel connects afresh";
}

TEST_F(AgentLink, RequestsOfOneTimeOutLeaveTheSocketTimeOutsAsTheyAre) {
    start_attached();
    ASSERT_EQ(al::call("focus", {}, 4.0), std::optional<std::string>(""));  // the channel and its time-outs
    const std::uint64_t before = net::TcpSocket::timeout_sets_total();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(al::call("focus", {}, 4.0), std::optional<std::string>(""));
    // The count is the process's: a reconnecting reader left by an earlier test of the same process may
    // add one or two. A request that set its time-outs would add two hundred.
    EXPECT_LE(net::TcpSocket::timeout_sets_total() - before, 4u);
}

TEST_F(AgentLink, RefusedHandshakeFailsQuietlyAndLeavesTheChannelUnconnected) {
    start_attached();
    const int greetings = agent_.greetings("rpc");
    agent_.set_rpc_ready("NOPE");
    al::note_game_killed();  // every channel must connect afresh
    EXPECT_FALSE(al::call("ping"));
    EXPECT_FALSE(al::call("ping"));
    EXPECT_EQ(agent_.greetings("rpc"), greetings + 2) << "each request tries a fresh handshake";
    EXPECT_EQ(al::detail::pool_connected(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(agent_lines().empty());
    agent_.set_rpc_ready("READY rpc again");
    EXPECT_EQ(al::call("ping"), std::optional<std::string>("pong"));
}

TEST_F(AgentLink, AFourthRequestWaitsForTheFirstChannel) {
    std::atomic<int> released{0};
    agent_.respond(pinging([&](const FakeAgent::Request& r) -> Reply {
        if (r.method == "slow")
            while (released.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return FakeAgent::lines({r.id + " OK " + r.method});
    }));
    start_attached();
    std::vector<std::thread> slow;
    for (int i = 0; i < 3; ++i) {
        slow.emplace_back([] { al::call("slow"); });
        ASSERT_TRUE(agent_.wait_until([&] { return requests_for("slow").size() == static_cast<size_t>(i + 1); }));
    }
    std::thread fourth([] { al::call("fourth"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(requests_for("fourth").empty()) << "sent while every channel was busy";
    released = 1;
    fourth.join();
    for (auto& t : slow) t.join();
    auto first = requests_for("slow").at(0);
    auto fourth_req = requests_for("fourth").at(0);
    EXPECT_EQ(fourth_req.conn, first.conn);
}

TEST_F(AgentLink, EndpointFallsBackToTheDefaults) {
    config::set("agent_host", std::string(""));
    config::set("agent_port", std::string("abc"));
    EXPECT_EQ(al::endpoint(), (std::pair<std::string, int>{"127.0.0.1", 48930}));
    config::set("agent_host", std::string("localhost"));
    config::set("agent_port", std::string("5000"));
    EXPECT_EQ(al::endpoint(), (std::pair<std::string, int>{"localhost", 5000}));
}

TEST_F(AgentLink, OwnThrottleEmitsOncePerGapAndMovesOnlyOnEmit) {
    clock_->set(4'000'000.0);
    al::log_every("agent", "one", "t.k", 60.0);
    clock_->advance(59.9);
    al::log_every("agent", "two", "t.k", 60.0);
    clock_->advance(0.2);  // 60.1 s after "one"
    al::log_every("agent", "three", "t.k", 60.0);
    al::log_every("agent", "other key", "t.other", 60.0);
    EXPECT_EQ(agent_lines(), (Lines{"[agent]  one", "[agent]  three", "[agent]  other key"}));
}

// ---- push reader ------------------------------------------------------------------------------

TEST_F(AgentLink, EventsReachTheDispatcherTheLogAndTheReceiveAge) {
    std::vector<std::string> heard;
    std::mutex mu;
    speech::add_handler(".", [&](const RegexMatch& m) {
        std::lock_guard g(mu);
        heard.push_back(m.string());
    });
    clock_->set(5'000'000.0);
    start_attached();
    const double before = al::last_event_rx();
    for (std::string l : {"EVENT speech", "READY x", "garbage", "EVENTspeech x y"}) agent_.push(l);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(al::last_event_rx(), before) << "lines that are no EVENT line do not count as received";
    clock_->set(5'000'100.0);
    agent_.push("EVENT ping x");
    ASSERT_TRUE(agent_.wait_until([] { return al::last_event_rx() == 5'000'100.0; }));
    EXPECT_TRUE(heard.empty());
    clock_->advance(3.0);
    EXPECT_EQ(al::last_rx_age(), 3.0);
    agent_.push("EVENT log agent+ready");
    agent_.push("EVENT speech hello+world");
    agent_.push("EVENT speech a b");
    ASSERT_TRUE(agent_.wait_until([&] {
        std::lock_guard g(mu);
        return heard.size() == 2;
    }));
    EXPECT_EQ(heard, (Lines{"hello world", "a"}));
    EXPECT_EQ(al::last_rx_age(), 0.0);
    auto lines = agent_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[agent]  agent ready"), lines.end());
}

TEST_F(AgentLink, AFailingHandlerLosesOnlyItsLine) {
    std::atomic<int> good{0};
    speech::add_handler("boom", [](const RegexMatch&) { throw std::runtime_error("handler broke"); });
    speech::add_handler(".", [&](const RegexMatch&) { ++good; });
    start_attached();
    agent_.push("EVENT speech boom");
    agent_.push("EVENT speech fine");
    ASSERT_TRUE(agent_.wait_until([&] { return good.load() == 2; }));
    EXPECT_EQ(speech::last_spoken(), "fine");
}

TEST_F(AgentLink, AHandlersExitReachesTheAbortCheckAndTheReaderReadsOn) {
    std::vector<std::string> heard;
    std::mutex mu;
    speech::add_handler("^quit$", [](const RegexMatch&) -> void { throw ScriptExit{"handler quits", 3}; });
    speech::add_handler(".", [&](const RegexMatch& m) {
        std::lock_guard g(mu);
        heard.push_back(m.string());
    });
    config::set("abort_script", false);
    struct Unflag {
        ~Unflag() { config::set("abort_script", false); }
    } unflag;
    start_attached();
    agent_.push("EVENT speech quit");
    agent_.push("EVENT speech still+here");
    ASSERT_TRUE(agent_.wait_until([&] {
        std::lock_guard g(mu);
        return !heard.empty() && heard.back() == "still here";
    })) << "the push reader stopped reading after the exit";
    EXPECT_TRUE(al::is_attached());
    EXPECT_TRUE(al::detail::events_reader_alive());
    EXPECT_EQ(config::get("abort_script"), "True") << "the run's abort check must end the run";
    const Lines lines = agent_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[agent]  a speech handler ended the run (handler quits) \u2014 passing it to the script"),
              lines.end());
}

TEST_F(AgentLink, ARequestThatGetsThroughBringsThePushChannelBackAtOnce) {
    std::mutex mu;
    std::vector<double> pauses;
    // The first pause passes at once; every later one would last an hour unless something cuts it short.
    al::detail::set_backoff_sleep([&](double s) {
        std::lock_guard g(mu);
        pauses.push_back(s);
        return pauses.size() == 1 ? 0.0 : 3600.0;
    });
    std::atomic<int> heard{0};
    speech::add_handler("^back$", [&](const RegexMatch&) { ++heard; });
    start_attached();
    agent_.set_events_ready("NOPE");  // the push greeting is refused from now on ...
    agent_.drop_all();                // ... and every connection ends
    ASSERT_TRUE(agent_.wait_until([&] {
        std::lock_guard g(mu);
        return pauses.size() == 2 && !al::is_attached();
    }, 20.0)) << "the reader should sit in its long pause after a refused greeting";
    agent_.set_events_ready("READY events fake-1");
    const int greeted = agent_.greetings("events");
    al::call("focus");  // fails on the connection the agent dropped; the next one connects afresh
    EXPECT_EQ(al::call("focus"), std::optional<std::string>(""));
    ASSERT_TRUE(agent_.wait_until([&] { return agent_.greetings("events") > greeted && agent_.events_clients() == 1; },
                                  20.0))
        << "the push channel waited out its back-off although the agent answers again";
    agent_.push("EVENT speech back");
    EXPECT_TRUE(agent_.wait_until([&] { return heard.load() == 1; }));
}

TEST_F(AgentLink, ReadyWithoutVersionLogsTwoBlanks) {
    agent_.set_events_ready("READY events");
    start_attached(true);
    EXPECT_EQ(agent_lines().at(0), "[agent]  connected to the in-game agent  on 127.0.0.1:" +
                                       std::to_string(agent_.port()) + " \u2014 speech and game state are live");
}

TEST_F(AgentLink, AbsentAgentBacksOffUpToFifteenSecondsAndAnnouncesOnce) {
    const int dead_port = [] {
        FakeAgent gone;
        return gone.port();
    }();  // listened once, closed now: connections are refused
    config::set("agent_port", static_cast<int64_t>(dead_port));
    std::mutex mu;
    std::vector<double> pauses;
    al::detail::set_backoff_sleep([&](double s) {
        std::lock_guard g(mu);
        pauses.push_back(s);
        clock_->advance(s);
        if (pauses.size() == 7) al::stop();
        return 0.0;
    });
    clock_->set(6'000'000.0);
    EXPECT_FALSE(al::start());
    corvel::testing::stop_link_and_wait();
    EXPECT_EQ(pauses, (std::vector<double>{1, 2, 4, 8, 15, 15, 15}));
    EXPECT_EQ(agent_lines(), (Lines{"[agent]  the in-game agent is not answering on 127.0.0.1:" +
                                    std::to_string(dead_port) +
                                    ". Start the game and log in; if it is running, check that agent_host and "
                                    "agent_port in config.ini name where its agent listens."}));
    EXPECT_FALSE(al::is_attached());
}

TEST_F(AgentLink, AcceptedGreetingRestartsTheBackOffAndANewOutageIsAnnouncedAgain) {
    std::mutex mu;
    std::vector<double> pauses;
    al::detail::set_backoff_sleep([&](double s) {
        std::lock_guard g(mu);
        pauses.push_back(s);
        clock_->advance(s);
        return 0.0;
    });
    clock_->set(7'000'000.0);
    start_attached(true);
    // A clean end of the push stream: a 1 s pause, then the next attempt.
    agent_.drop_all();
    ASSERT_TRUE(agent_.wait_until([&] { return agent_.greetings("events") >= 2 && agent_.events_clients() == 1; }));
    {
        std::lock_guard g(mu);
        EXPECT_EQ(pauses.at(0), 1.0);
    }
    // Refused greetings: an outage, announced once.
    agent_.set_events_ready("NOPE");
    clock_->advance(200.0);
    agent_.drop_all();
    ASSERT_TRUE(agent_.wait_until([&] {
        std::lock_guard g(mu);
        return pauses.size() >= 4;
    }));
    agent_.set_events_ready("READY events v2");
    const std::string up = "[agent]  connected to the in-game agent v2 on 127.0.0.1:" + std::to_string(agent_.port()) +
                           " \u2014 speech and game state are live";
    // The link is marked attached just before it says so: wait for the line as well.
    ASSERT_TRUE(agent_.wait_until([&] {
        return al::is_attached() && agent_.events_clients() == 1 && !agent_lines().empty() && agent_lines().back() == up;
    }));
    Lines lines = agent_lines();
    const std::string down = "[agent]  the in-game agent is not answering on 127.0.0.1:" + std::to_string(agent_.port()) +
                             ". Start the game and log in; if it is running, check that agent_host and "
                             "agent_port in config.ini name where its agent listens.";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), down), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[agent]  connected to the in-game agent v2 on 127.0.0.1:" + std::to_string(agent_.port()) +
                                " \u2014 speech and game state are live");
    std::lock_guard g(mu);
    // 1 after the clean end; then 1, 2, 4 ... while refused (the clean end's attempt was accepted).
    ASSERT_GE(pauses.size(), 4u);
    EXPECT_EQ(pauses[1], 1.0);
    EXPECT_EQ(pauses[2], 2.0);
    EXPECT_EQ(pauses[3], 4.0);
}

TEST_F(AgentLink, ReadyWaitIsBoundedByTheConnectTimeOut) {
    agent_.set_events_ready("");  // accept the push greeting and never answer it
    al::detail::set_backoff_sleep([](double) { return 0.0; });
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(al::start());
    ASSERT_TRUE(agent_.wait_until([&] { return agent_.greetings("events") >= 2; }, 6.0));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.5);
    EXPECT_TRUE(agent_.wait_until([&] { return agent_lines().size() == 1; }));
}

TEST_F(AgentLink, StopThenStartNeverDispatchesALineTwice) {
    std::atomic<int> calls{0};
    speech::add_handler("^once$", [&](const RegexMatch&) { ++calls; });
    start_attached();
    const auto gen = al::detail::generation();
    al::stop();
    ASSERT_TRUE(al::start());
    EXPECT_GT(al::detail::generation(), gen);
    // The old reader's connection was shut by stop; only the new reader is connected.
    ASSERT_TRUE(agent_.wait_until([&] { return agent_.greetings("events") == 2 && agent_.events_clients() == 1; }));
    agent_.push("EVENT speech once");
    ASSERT_TRUE(agent_.wait_until([&] { return calls.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(AgentLink, SecondStartWithALiveReaderOnlyReports) {
    start_attached();
    const size_t pings = requests_for("ping").size();
    EXPECT_TRUE(al::start());
    EXPECT_EQ(requests_for("ping").size(), pings);
    EXPECT_EQ(agent_.greetings("events"), 1);
}

TEST_F(AgentLink, GameKilledClosesEveryChannelButKeepsThePool) {
    start_attached();
    al::call("a");
    EXPECT_EQ(al::detail::pool_connected(), (std::vector<bool>{true, false, false}));
    al::note_game_killed();
    EXPECT_EQ(al::detail::pool_connected(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(al::is_attached());
    EXPECT_EQ(al::call("b"), std::optional<std::string>(""));
    EXPECT_TRUE(al::is_attached());
}

TEST_F(AgentLink, StartAfterTheGameWasKilledAsksAgainWithTheSameReader) {
    start_attached();
    const int events = agent_.greetings("events");
    al::note_game_killed();
    EXPECT_TRUE(al::start()) << "a relaunched client's agent answers";
    EXPECT_TRUE(al::is_attached());
    EXPECT_EQ(agent_.greetings("events"), events) << "the push reader that lived on is kept";
}

TEST_F(AgentLink, EnsureAttachedRestartsAtMostOncePerInterval) {
    clock_->set(8'000'000.0);
    EXPECT_TRUE(al::ensure_attached());  // a stopped link is started
    EXPECT_TRUE(al::is_attached());
    al::stop();
    clock_->advance(5.0);
    EXPECT_FALSE(al::ensure_attached()) << "within 10 s of the last try: no start";
    EXPECT_FALSE(al::running());
    EXPECT_TRUE(al::ensure_attached(0.0)) << "probe_every 0 tries every time";
    al::stop();
    clock_->advance(10.0);
    EXPECT_TRUE(al::ensure_attached());
}

// ---- readers ------------------------------------------------------------------------------------

TEST_F(AgentLink, MapidCachesForTwoSecondsAndRidesOutFailuresForTen) {
    std::atomic<bool> answer{true};
    agent_.respond(pinging([&](const FakeAgent::Request& r) -> Reply {
        if (r.method == "dumpobj" && answer) return FakeAgent::lines({r.id + " OK " + al::enc("Game\n  int j = 12\n")});
        return FakeAgent::lines({r.id + " ERR nothing"});
    }));
    start_attached();
    clock_->set(9'000'000.0);
    EXPECT_EQ(al::rpc_mapid(), 12);
    clock_->advance(1.5);
    EXPECT_EQ(al::rpc_mapid(), 12);
    EXPECT_EQ(requests_for("dumpobj").size(), 1u);
    EXPECT_EQ(requests_for("dumpobj").at(0).args, (Lines{"n"}));
    answer = false;
    clock_->set(9'000'005.0);
    EXPECT_EQ(al::rpc_mapid(), 12) << "a failed read 5 s later answers the cached number";
    clock_->set(9'000'011.0);
    EXPECT_EQ(al::rpc_mapid(), std::nullopt);
    EXPECT_EQ(requests_for("dumpobj").size(), 3u);

    answer = true;
    EXPECT_EQ(al::rpc_mapid(), 12);
    al::note_game_killed();
    answer = false;
    EXPECT_EQ(al::rpc_mapid(), std::nullopt) << "the cache went with the game";
    EXPECT_EQ(requests_for("dumpobj").size(), 5u);
}

// The crossing's line empties the cache while a request is on its way; its reply names the map the
// character has just left, and the next read asks the game again instead of answering it for 2 s.
TEST_F(AgentLink, AMapNumberAskedBeforeTheCacheWasEmptiedIsNotKept) {
    std::atomic<int> asked{0};
    agent_.respond(pinging([&](const FakeAgent::Request& r) -> Reply {
        if (r.method != "dumpobj") return FakeAgent::lines({r.id + " ERR nothing"});
        if (++asked == 1) {
            al::clear_mapid_cache();  // the crossing is heard before this reply arrives
            return FakeAgent::lines({r.id + " OK " + al::enc("Game\n  int j = 111\n")});
        }
        return FakeAgent::lines({r.id + " OK " + al::enc("Game\n  int j = 103\n")});
    }));
    start_attached();
    clock_->set(9'100'000.0);
    EXPECT_EQ(al::rpc_mapid(), 111) << "the answer to its own request";
    clock_->advance(0.5);
    EXPECT_EQ(al::rpc_mapid(), 103);
    EXPECT_EQ(requests_for("dumpobj").size(), 2u);
    EXPECT_EQ(al::rpc_mapid(), 103) << "a reply after the emptying is cached as before";
    EXPECT_EQ(requests_for("dumpobj").size(), 2u);
}

TEST_F(AgentLink, BusySnapshotSetsTheFlagAndLogsOncePerMinute) {
    std::atomic<int> mode{0};
    agent_.respond(pinging([&](const FakeAgent::Request& r) -> Reply {
        switch (mode.load()) {
            case 0: return FakeAgent::lines({r.id + " OK BUSY"});
            case 1: return FakeAgent::lines({r.id + " OK NOWIN"});
            case 2: return FakeAgent::lines({r.id + " OK " + al::enc("SELF\x02" "1\x02" "2")});
            default: return FakeAgent::lines({r.id + " ERR x"});
        }
    }));
    start_attached();
    console_.clear();
    clock_->set(10'000'000.0);
    EXPECT_FALSE(al::rpc_mobsnap());
    EXPECT_TRUE(al::last_mobsnap_busy());
    clock_->advance(30.0);
    EXPECT_FALSE(al::rpc_mobsnap());
    EXPECT_EQ(agent_lines(), (Lines{"[agent]  entity snapshot skipped: the game was rewriting its entity list mid-read "
                                    "(kill, loot or map load) \u2014 retrying on the next tick"}));
    mode = 1;
    EXPECT_FALSE(al::rpc_mobsnap());
    EXPECT_FALSE(al::last_mobsnap_busy());
    mode = 0;
    al::rpc_mobsnap();
    mode = 2;
    auto s = al::rpc_mobsnap();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->self, (al::WorldPos{1, 2}));
    EXPECT_FALSE(al::last_mobsnap_busy());
    mode = 0;
    al::rpc_mobsnap();
    mode = 3;
    EXPECT_FALSE(al::rpc_mobsnap());
    EXPECT_FALSE(al::last_mobsnap_busy()) << "a failed request clears the flag";
}

}  // namespace
}  // namespace corvel::testing
