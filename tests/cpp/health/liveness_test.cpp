// The game-alive watchdog: proof of life through HP, eight dead evaluations before anything acts,
// the vetoes and holds, one relaunch per freeze, and the stop when relaunch is off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "earcons/earcons.h"
#include "health/hooks.h"
#include "health/later_steps.h"
#include "health_fixture.h"
#include "shared_state/position.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"
#include "shared_state/game_recovery.h"
#include "window/window.h"

namespace corvel::testing {
namespace {

using health::LivenessVerdict;

class Liveness : public HealthTest {
protected:
    void SetUp() override {
        HealthTest::SetUp();
        speech::inject("Welcome back.");  // the game's last line, long before the freeze
        clock_->advance(1000.0);
        shared_state::position().last_pos_time = 0.0;  // no position ever: counts as dead
        seams_.install(shared_state::restart_and_login_hook(), [this](bool) {
            ++relaunches_;
            return relaunch_works_;
        });
        seams_.install(shared_state::restart_enabled_hook(), [this] { return restart_on_; });
        seams_.install(window::game_process_alive_hook(), [] { return true; });
    }
    std::vector<LivenessVerdict> evaluate(int n) {
        std::vector<LivenessVerdict> out;
        for (int i = 0; i < n; ++i) {
            clock_->advance(1.0);
            out.push_back(health::liveness_check(ctx_));
        }
        return out;
    }
    health::LoopContext ctx_;
    int relaunches_ = 0;
    bool relaunch_works_ = true;
    bool restart_on_ = true;
};

TEST_F(Liveness, AFrozenGameIsRelaunchedOnceOnTheEighthDeadEvaluation) {
    const auto verdicts = evaluate(8);
    EXPECT_EQ(relaunches_, 1);
    ASSERT_FALSE(verdicts.empty());
    EXPECT_EQ(verdicts.back(), LivenessVerdict::restarted);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(verdicts[i], LivenessVerdict::ok) << i;
    EXPECT_EQ(ctx_.hard_freeze_count, 0);
    evaluate(7);
    EXPECT_EQ(relaunches_, 1);  // the next relaunch needs eight more dead evaluations
    EXPECT_EQ(spoken(), std::vector<std::string>{"The game froze. Restarting it."});
}

TEST_F(Liveness, RecentSignsOfLifeVetoTheFreeze) {
    struct Case {
        const char* what;
        std::function<void()> sign;
    };
    const Case cases[] = {
        {"a position 100 s ago", [] { shared_state::position().last_pos_time = clock::monotonic() - 100.0; }},
        {"an accepted R reply", [] {
             std::lock_guard g(shared_state::info_lock);
             health::note_speech_hp_liveness(5000);
         }},
        {"the menu pause", [] { shared_state::pause_background.set(); }},
    };
    for (const Case& c : cases) {
        relaunches_ = 0;
        ctx_ = {};
        evaluate(7);
        c.sign();
        evaluate(3);
        EXPECT_EQ(relaunches_, 0) << c.what;
        shared_state::pause_background.clear();
        shared_state::position().last_pos_time = 0.0;
        std::lock_guard g(shared_state::info_lock);
        health::detail::state().hp_live_time = 0.0;
    }
}

TEST_F(Liveness, OnlyAChangingMemoryHpIsProofOfLife) {
    auto& s = health::detail::state();
    std::lock_guard g(shared_state::info_lock);
    health::note_mem_hp_liveness(4000);  // the first reading only primes the detector
    EXPECT_EQ(s.hp_live_time, 0.0);
    health::note_mem_hp_liveness(4000);
    EXPECT_EQ(s.hp_live_time, 0.0);
    health::note_mem_hp_liveness(3900);
    EXPECT_EQ(s.hp_live_time, clock::monotonic());
}

TEST_F(Liveness, AnAnsweredStandaloneProbeProvesTheGameRunsWithOrWithoutAPosition) {
    // Character care off: the probe's R is the only HP poll, and a character standing still never
    // changes a memory reading. A run whose position nobody reads has nothing else at all.
    int asked = 0;
    seams_.install(speech::query_hook(),
                   [&asked](std::string_view key, const std::shared_ptr<const Regex>& pattern,
                            double) -> std::optional<RegexMatch> {
                       if (key != "r") return std::nullopt;
                       ++asked;
                       return pattern->search("5230; 410");
                   });
    for (const bool positioned : {false, true}) {
        SCOPED_TRACE(positioned ? "a position known" : "no position yet");
        shared_state::position().last_pos_time = positioned ? clock::monotonic() : 0.0;
        clock_->advance(10.0);
        const health::ProbeOutcome out = health::liveness_probe(ctx_, clock::monotonic());
        EXPECT_TRUE(out.answered);
        EXPECT_EQ(health::hp_live_time(), clock::monotonic()) << "the answer is a game signal";
    }
    EXPECT_EQ(asked, 2);
    shared_state::position().last_pos_time = 0.0;
}

TEST_F(Liveness, AnUnansweredProbeBeforeAFirstPositionJudgesNothing) {
    seams_.install(speech::query_hook(),
                   [](std::string_view, const std::shared_ptr<const Regex>&, double) -> std::optional<RegexMatch> {
                       return std::nullopt;
                   });
    shared_state::position().last_pos_time = 0.0;
    clock_->advance(200.0);
    const health::ProbeOutcome out = health::liveness_probe(ctx_, clock::monotonic());
    EXPECT_TRUE(out.answered) << "no check ran, so the cycle goes on";
    EXPECT_EQ(ctx_.hard_freeze_count, 0);
    EXPECT_EQ(ctx_.no_data_count, 0);
}

TEST_F(Liveness, HoldsAndCooldownsRelaunchNothing) {
    struct Case {
        const char* what;
        Hook<bool()>* question;  // answers true in this case
    };
    const Case cases[] = {
        {"a recovery running", &shared_state::game_recovering_hook()},
        {"a login awaited", &health::manual_login_needed_hook()},
        {"the kill cooldown", &shared_state::kill_cooldown_active_hook()},
    };
    for (const Case& c : cases) {
        relaunches_ = 0;
        ctx_ = {};
        auto yes = c.question->install([] { return true; });
        const auto verdicts = evaluate(16);
        EXPECT_EQ(relaunches_, 0) << c.what;
        for (auto v : verdicts) EXPECT_EQ(v, LivenessVerdict::ok) << c.what;
    }
    // A network outage: asked at the eighth dead evaluation, then after eight more.
    ctx_ = {};
    int asked = 0;
    auto hold = shared_state::read_silence_is_network_hook().install([&](health::SilenceWatchState&, double) {
        ++asked;
        return true;
    });
    evaluate(16);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(relaunches_, 0);
}

TEST_F(Liveness, WithRelaunchOffTheEighthDeadEvaluationStopsTheRun) {
    restart_on_ = false;
    const auto verdicts = evaluate(8);
    ASSERT_FALSE(verdicts.empty());
    EXPECT_EQ(verdicts.back(), LivenessVerdict::stop);
    EXPECT_EQ(run_stops_, 1);
    EXPECT_EQ(relaunches_, 0);
    EXPECT_EQ(spoken(), std::vector<std::string>{"The game seems frozen or crashed. Stopping the bot. Please restart the game."});
}

TEST_F(Liveness, AFailedRelaunchSoundsTheAlarmAndKeepsTheLoop) {
    relaunch_works_ = false;
    int beeps = 0;
    seams_.install(earcons::alarm_beep_hook(), [&] { ++beeps; });
    const auto verdicts = evaluate(8);
    ASSERT_FALSE(verdicts.empty());
    EXPECT_EQ(verdicts.back(), LivenessVerdict::ok);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(run_stops_, 0);
    evaluate(8);
    EXPECT_EQ(relaunches_, 2);
}

TEST_F(Liveness, MissingDataSpeaksOnceTheSoftLimitIsReached) {
    shared_state::position().last_pos_time = clock::monotonic();  // recent enough that nothing is dead
    ctx_.no_regen_limit = 3;
    // A position 40 s old is neither recent (no-data counts) nor dead (no hard freeze).
    clock_->advance(40.0);
    for (int i = 0; i < 3; ++i) health::liveness_check(ctx_);
    EXPECT_EQ(lines_starting("[health] No health data 3 times \u2014 game may be frozen."), 1);
    EXPECT_EQ(ctx_.no_data_count, 0);
    EXPECT_EQ(relaunches_, 0);
}

}  // namespace
}  // namespace corvel::testing
