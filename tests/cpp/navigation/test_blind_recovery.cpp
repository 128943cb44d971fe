// Blind recovery after repeated walks without position feedback, and the start-up position probe.
#include "position_fixture.h"

namespace corvel::testing {

namespace {

class BlindRecoveryTest : public PositionTest {
protected:
    bool recovered() {
        const std::size_t before = keys_.size();
        nav::blind_recovery();
        return keys_.size() > before;
    }
};

}  // namespace

TEST_F(BlindRecoveryTest, ThirdAbortInARowRecoversWithEscapesFocusAndE) {
    EXPECT_FALSE(recovered());
    clock_->advance(60.0);  // exactly 60 s still continues the run
    EXPECT_FALSE(recovered());
    clock_->advance(10.0);
    EXPECT_TRUE(recovered());
    EXPECT_EQ(keys_, (std::vector<std::string>{"esc", "esc", "e"}));
    EXPECT_EQ(events_, (std::vector<std::string>{"focus 1"}));
    EXPECT_NE(console_.text().find("[nav] blind-recovery: Esc x2 + refocus + E (repeated no-feedback aborts)"),
              std::string::npos);
    // The count was cleared: the next abort is the first of a new run.
    EXPECT_FALSE(recovered());
}

TEST_F(BlindRecoveryTest, GapOfMoreThanAMinuteStartsANewRun) {
    EXPECT_FALSE(recovered());
    EXPECT_FALSE(recovered());
    clock_->advance(60.5);
    EXPECT_FALSE(recovered());
    EXPECT_FALSE(recovered());
    EXPECT_TRUE(recovered());
}

TEST_F(BlindRecoveryTest, ThirtySecondsBetweenRecoveries) {
    for (int i = 0; i < 3; ++i) recovered();
    keys_.clear();
    for (int i = 0; i < 3; ++i) {
        clock_->advance(5.0);
        EXPECT_FALSE(recovered());  // within 30 s of the last recovery
    }
    clock_->advance(15.0);  // 30.0 s after the recovery, count still at 3+
    EXPECT_TRUE(recovered());
}

TEST_F(BlindRecoveryTest, SkipsKeepTheCount) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool prints_skip;
    };
    const std::vector<Case> cases = {
        {"game process gone", [this] { game_alive_ = false; }, false},
        {"disconnected", [] { shared_state::game_disconnected.set(); }, false},
        {"logging in", [] { shared_state::login_in_progress.set(); }, false},
        {"login screen heard", [this] { recent_ = {"Welcome", "RETURN TO LOGIN"}; }, true},
    };
    for (const auto& c : cases) {
        nav::detail::set_blind_state({});
        game_alive_ = true;
        recent_.clear();
        shared_state::game_disconnected.clear();
        shared_state::login_in_progress.clear();
        keys_.clear();
        console_.clear();
        c.setup();
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(recovered()) << c.name;
        EXPECT_EQ(nav::detail::blind_state().streak, 3) << c.name;
        EXPECT_EQ(console_.text().find("[nav] blind-recovery skipped \u2014 that is a login/character screen") !=
                      std::string::npos,
                  c.prints_skip)
            << c.name;
    }
    shared_state::game_disconnected.clear();
    shared_state::login_in_progress.clear();
}

TEST_F(BlindRecoveryTest, FailingEscapeStillFocusesAndPressesE) {
    keypress_ = [this](std::string_view k) {
        keys_.emplace_back(k);
        if (k == "esc") throw std::runtime_error("no route");
    };
    for (int i = 0; i < 3; ++i) nav::blind_recovery();
    EXPECT_EQ(keys_, (std::vector<std::string>{"esc", "e"}));
    EXPECT_EQ(events_, (std::vector<std::string>{"focus 1"}));
}

TEST_F(BlindRecoveryTest, AbortOfTheRunPassesThrough) {
    keypress_ = [](std::string_view) { throw ScriptExit{"Script aborted by user.", 0}; };
    nav::blind_recovery();
    nav::blind_recovery();
    EXPECT_THROW(nav::blind_recovery(), ScriptExit);
}

TEST_F(BlindRecoveryTest, ProbeTrueAtOnceWhenAMapIsKnown) {
    place(10, 10, "Reed Marsh");
    EXPECT_TRUE(nav::verify_position_readable());
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(file_lines().empty());
}

TEST_F(BlindRecoveryTest, ProbeMatchesTheReplyOnItsOwn) {
    // The handler refuses this map field, the probe still counts it as an answer.
    query_reply_ = "a;b;10;10;says hi";
    EXPECT_TRUE(nav::verify_position_readable());
    EXPECT_EQ(keys_, (std::vector<std::string>{"e"}));
    EXPECT_TRUE(file_lines().empty()) << "no menu flow: no waiting line";
}

TEST_F(BlindRecoveryTest, ProbeWarnsAfterItsTries) {
    const double t = clock::monotonic();
    EXPECT_FALSE(nav::verify_position_readable(0, -5.0));
    EXPECT_EQ(keys_.size(), 1u) << "tries of 0 still make one try";
    keys_.clear();
    EXPECT_FALSE(nav::verify_position_readable());
    EXPECT_EQ(keys_.size(), 5u);
    EXPECT_NEAR(clock::monotonic() - t, 2.4 + 12.0, 0.01);
    const std::vector<std::string> spoken = this->spoken();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0],
              "Warning. I cannot read your position, so I cannot walk. Check that N V D A and the Vellmark add-on are "
              "running, and that the game announces your coordinates when you press E. Fix that, then start again.");
    const auto lines = file_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("NO POSITION READ \u2014 the ';x;y;mapname' coordinate line never arrived"),
              std::string::npos);
}

TEST_F(BlindRecoveryTest, ProbeWaitsForTheStartupMenuFlow) {
    {
        shared_state::BackgroundPause pause;  // a flow that stays open for the whole settle time
        EXPECT_FALSE(nav::verify_position_readable(1, 3.0));
    }
    auto lines = file_lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_NE(lines[0].find("waited 3s for the startup menu flow to finish before asking the game for a position "
                            "\u2014 pressing E into an open panel proves nothing"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("arrived while waiting"), std::string::npos);

    // A position arriving during the wait ends the probe without a press.
    keys_.clear();
    sleep_ = [this](double s) {
        clock_->advance(s);
        say("a;b;10;10;Reed Marsh");
    };
    {
        shared_state::BackgroundPause pause;
        EXPECT_TRUE(nav::verify_position_readable());
    }
    EXPECT_TRUE(keys_.empty());
    ASSERT_FALSE(file_lines().empty());
    EXPECT_NE(file_lines().back().find(", and a position arrived while waiting"), std::string::npos);
}

}  // namespace corvel::testing
