// Server strikes and world liveness.
#include "position_fixture.h"

namespace corvel::testing {

namespace {

class LivenessTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        // Forget the menu flows of earlier tests: an end stamped 0.0 reads as none.
        const double now = clock_->now();
        clock_->set(0.0);
        shared_state::detail::note_menu_flow_ended();
        clock_->set(now);
    }
    // A spoken position accepted `ago` seconds before now.
    void spoken_ago(double ago) {
        clock_->advance(-ago);
        say("a;b;10;10;Reed Marsh");
        clock_->advance(ago);
    }
};

}  // namespace

TEST_F(LivenessTest, ThreeStrikesInTenMinutesMakeTheServerSuspectAndTheLineIsThrottled) {
    nav::note_server_silent("map crossing");
    nav::note_server_silent("map crossing");
    EXPECT_FALSE(nav::server_suspect());
    nav::note_server_silent("hp read");
    EXPECT_TRUE(nav::server_suspect());
    clock_->advance(5);
    nav::note_server_silent("");
    const auto lines = file_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("server suspect: 3 server operations got no reply in 10 min (last: hp read) \u2014 "
                            "position changes no longer count as proof of life"),
              std::string::npos)
        << lines[0];
    nav::note_server_alive();
    EXPECT_FALSE(nav::server_suspect());
}

TEST_F(LivenessTest, StrikeWindowAndTheEightKept) {
    nav::note_server_silent();
    clock_->advance(600.0);
    nav::note_server_silent();
    nav::note_server_silent();
    EXPECT_FALSE(nav::server_suspect()) << "a strike exactly 600 s old no longer counts";
    for (int i = 0; i < 10; ++i) nav::note_server_silent();
    EXPECT_EQ(nav::detail::server_strikes().size(), 8u);
    clock_->advance(200.0);
    nav::note_server_silent();
    ASSERT_FALSE(file_lines().empty());
    EXPECT_NE(file_lines().back().find("server suspect: 8 "), std::string::npos);
    clock_->advance(121.0);
    nav::note_server_silent();
    EXPECT_NE(file_lines().back().find("(last: unspecified)"), std::string::npos);
}

TEST_F(LivenessTest, WorldIsLiveTable) {
    struct Case {
        const char* name;
        double spoken_ago;  // < 0: never in this process
        std::optional<double> signals_age;
        std::optional<double> max_age;
        bool menu_running;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"a spoken line 25 s ago beats a caller's 10 s", 25, std::nullopt, 10.0, false, true},
        {"spoken 130 s ago, signal 120 s old", 130, 120.0, std::nullopt, false, true},
        {"spoken 130 s ago, signal 121 s old", 130, 121.0, std::nullopt, false, false},
        {"a running menu flow allows 600 s", 700, 590.0, std::nullopt, true, true},
        {"a running menu flow, signal older than 600 s", 700, 601.0, std::nullopt, true, false},
        {"caller's allowance replaces the menu widening", 700, 300.0, 200.0, true, false},
    };
    for (const auto& c : cases) {
        nav::detail::reset_process_state_for_tests();
        if (c.spoken_ago >= 0) spoken_ago(c.spoken_ago);
        signals_age_ = c.signals_age;
        std::optional<shared_state::BackgroundPause> pause;
        if (c.menu_running) pause.emplace();
        EXPECT_EQ(nav::world_is_live(c.max_age), c.expected) << c.name;
    }
}

TEST_F(LivenessTest, NoSpokenLineAndNoSignalGivesTwoMinutesFromTheRunReset) {
    EXPECT_EQ(nav::spoken_pos_age(), nav::NEVER_SPOKEN_AGE);
    nav::reset_state();
    clock_->advance(119.0);
    EXPECT_TRUE(nav::world_is_live());
    clock_->advance(1.0);
    EXPECT_FALSE(nav::world_is_live());
    EXPECT_TRUE(nav::world_is_live(300.0)) << "a larger caller allowance extends the start-up grace";
    signals_fail_ = true;
    EXPECT_TRUE(nav::world_is_live()) << "fails open";
}

TEST_F(LivenessTest, MenuGraceAfterAFlowEnded) {
    signals_age_ = 300.0;
    { shared_state::BackgroundPause pause; }  // a flow that just ended
    clock_->advance(100.0);
    EXPECT_TRUE(nav::world_is_live());
    clock_->advance(21.0);
    EXPECT_FALSE(nav::world_is_live()) << "121 s after the flow the allowance is back to 120 s";
    settings({{"world_live_max_age", "400"}});
    EXPECT_TRUE(nav::world_is_live());
}

}  // namespace corvel::testing
