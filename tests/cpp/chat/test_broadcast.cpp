// The broadcaster's schedule on a manual clock (its 2-s sleeps move the clock) and the rule of one
// broadcaster however the switches interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "base/threads.h"
#include "chat/broadcast.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "chat_fixture.h"

namespace corvel::testing {

namespace {

class Broadcaster : public ChatTest {
protected:
    struct Attempt {
        double at;
        std::string message;
        std::thread::id by;
    };

    void SetUp() override {
        ChatTest::SetUp();
        seams_.install(chat::send_broadcast_hook(), [this](const std::string& text) {
            std::lock_guard g(m_);
            attempts_.push_back({now() - start_, text, std::this_thread::get_id()});
            const bool ok = refuse_.count(text) == 0 && (++tries_[text] >= succeed_on_);
            if (ok && ++sent_ >= stop_after_) chat::disable_gang_recruit();
            return ok;
        });
        start_ = now();
    }
    void TearDown() override {
        chat::disable_gang_recruit();
        wait_broadcasters_gone();
        ChatTest::TearDown();
    }

    static int broadcasters() {
        int n = 0;
        for (const auto& name : threads::live_names()) n += name == "corvel-gang-recruit";
        return n;
    }
    static void wait_broadcasters_gone() {
        for (int i = 0; i < 5000 && broadcasters() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(broadcasters(), 0);
    }
    std::vector<Attempt> attempts() {
        std::lock_guard g(m_);
        return attempts_;
    }

    std::mutex m_;
    std::vector<Attempt> attempts_;
    std::map<std::string, int> tries_;
    std::set<std::string> refuse_;
    int succeed_on_ = 1;
    int sent_ = 0;
    int stop_after_ = 4;
    double start_ = 0.0;
};

TEST_F(Broadcaster, MessagesGoOutInTurnOneIntervalAfterEachFirstAttempt) {
    settings({{"broadcast_messages", "A, with commas | B |  | C"}, {"broadcast_interval_min", "7.9"}});
    chat::enable_gang_recruit(4.9);
    wait_broadcasters_gone();
    const auto a = attempts();
    ASSERT_EQ(a.size(), 4u);
    const std::vector<std::pair<double, std::string>> want = {
        {120, "A, with commas"}, {420, "B"}, {720, "C"}, {1020, "A, with commas"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].at, want[i].first) << i;
        EXPECT_EQ(a[i].message, want[i].second) << i;
    }
    EXPECT_EQ(logged("chat"), (std::vector<std::string>{"broadcast 1/3 (14 chars): 'A, with commas'",
                                                        "broadcast 2/3 (1 chars): 'B'", "broadcast 3/3 (1 chars): 'C'",
                                                        "broadcaster on: 3 messages in rotation, one every 5 min"}));
}

TEST_F(Broadcaster, RefusedPostsAreRetriedEveryHalfMinuteThenSkipped) {
    settings({{"broadcast_messages", "A|B|C"}, {"broadcast_interval_min", "5"}});
    refuse_ = {"B"};
    stop_after_ = 2;
    chat::enable_gang_recruit();
    wait_broadcasters_gone();
    const auto a = attempts();
    std::vector<double> b_times;
    for (const auto& t : a)
        if (t.message == "B") b_times.push_back(t.at);
    ASSERT_EQ(b_times.size(), 12u);  // 0, 30, ..., 330 s after B's first attempt
    EXPECT_DOUBLE_EQ(b_times.front(), 420);
    EXPECT_DOUBLE_EQ(b_times.back(), 750);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().message, "C");
    EXPECT_DOUBLE_EQ(a.back().at, 780);  // the interval is used up: 30 s after B's last attempt
    // The announcement is logged by the enabling thread and may come after the broadcaster's own lines.
    std::vector<std::string> lines = logged("chat");
    std::erase_if(lines, [](const std::string& l) { return l.rfind("broadcaster on: ", 0) == 0; });
    EXPECT_EQ(last_of(lines), "broadcast skipped (busy): 'B'");
}

TEST_F(Broadcaster, ASuccessOnTheFourthAttemptKeepsTheNextOneIntervalAfterTheFirst) {
    settings({{"broadcast_messages", "A|B"}});
    succeed_on_ = 4;
    stop_after_ = 2;
    chat::enable_gang_recruit(5);
    wait_broadcasters_gone();
    const auto a = attempts();
    ASSERT_GE(a.size(), 5u);
    EXPECT_DOUBLE_EQ(a[3].at, 210);
    EXPECT_EQ(a[4].message, "B");
    EXPECT_DOUBLE_EQ(a[4].at, 420);
}

TEST_F(Broadcaster, NoMessagesNoThreadAndTheDefaultIntervalIsFortyFiveMinutes) {
    settings({{"broadcast_messages", " | "}});
    chat::enable_gang_recruit();
    EXPECT_EQ(broadcasters(), 0);
    EXPECT_EQ(logged("chat"), std::vector<std::string>{"broadcaster: no broadcast_messages configured; off"});
    settings({{"broadcast_messages", "A"}});
    std::atomic<bool> gate{false};
    seams_.install(clock::sleep_hook(), [&](double s) {
        while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        advance(s);
    });
    chat::enable_gang_recruit();
    EXPECT_EQ(chat::broadcast_interval(), 2700.0);
    EXPECT_EQ(last_of(logged("chat")), "broadcaster on: 1 messages in rotation, one every 45 min");
    chat::disable_gang_recruit();
    gate = true;
    wait_broadcasters_gone();
    EXPECT_TRUE(attempts().empty());
}

TEST_F(Broadcaster, OneBroadcasterHoweverTheSwitchesInterleave) {
    settings({{"broadcast_messages", "A|B"}});
    std::atomic<bool> gate{false};
    std::atomic<int> sleeping{0};
    seams_.install(clock::sleep_hook(), [&](double s) {
        ++sleeping;
        while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard g(m_);  // the two threads' steps one at a time on the shared clock
        advance(s);
    });
    const auto wait_for_sleepers = [&](int n) {
        for (int i = 0; i < 5000 && sleeping < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(sleeping, n);
    };
    stop_after_ = 3;
    chat::enable_gang_recruit(5);
    wait_for_sleepers(1);          // the first thread sleeps in a 2-s step of its first wait
    chat::disable_gang_recruit();
    chat::enable_gang_recruit(5);  // still alive but switched off: a second thread, and the first must end
    wait_for_sleepers(2);
    chat::enable_gang_recruit(5);  // running: no third
    EXPECT_EQ(broadcasters(), 2);
    gate = true;
    wait_broadcasters_gone();
    std::set<std::thread::id> senders;
    for (const auto& a : attempts()) senders.insert(a.by);
    EXPECT_EQ(senders.size(), 1u);
    EXPECT_EQ(attempts().size(), 3u);
}

}  // namespace

}  // namespace corvel::testing
