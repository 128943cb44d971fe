// The fight loop and its verdicts on a manual clock: each sleep of the fight moves the clock, the F
// key's replies come from a script, the snapshot from the fixture. How a fight ends decides what is
// booked: a real kill renews the last-kill time, a surrender does not; a phantom books nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>
#include <memory>

#include "combat/state.h"
#include "combat/verdict.h"
#include "combat/worker.h"
#include "actions/coordination.h"
#include "combat/hooks.h"
#include "navigation/hooks.h"
#include "base/clock.h"
#include "fixture.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"

namespace corvel::testing {
namespace {

using combat::FightFlags;

struct OutcomeCase {
    bool phantom;
    FightFlags flags;
    bool attack_on, running;
    const char* word;
};

TEST(FightOutcome, FirstWordThatApplies) {
    const OutcomeCase cases[] = {
        {true, {.killed = true}, true, true, "vanished"},
        {true, {.fled = true}, true, true, "vanished"},
        {false, {.killed = true, .gone = true}, true, true, "killed"},  // fast-gone counts as a kill
        {false, {.gone = true, .fled = true}, true, true, "fled"},
        {false, {.gone = true}, true, true, "gone"},
        {false, {.paused_out = true}, true, true, "paused"},
        {false, {}, true, true, "cap"},
        {false, {}, false, true, "aborted"},
        {false, {}, true, false, "aborted"},
    };
    for (const OutcomeCase& c : cases)
        EXPECT_EQ(combat::fight_outcome(c.phantom, c.flags, c.attack_on, c.running), c.word) << c.word;
}

TEST(FightOutcome, PhantomIsAnUnfinishedPollCycleOrAKillNeverSeenAlive) {
    struct {
        long long swings, poll_every;
        bool killed, seen_alive, phantom;
    } cases[] = {
        {1, 2, false, false, true},  // a menu flow after one swing of two
        {2, 2, false, false, false},
        {2, 2, true, false, true},   // the first poll read 0
        {4, 2, true, true, false},
        {0, 1, false, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(combat::fight_is_phantom(c.swings, c.poll_every, c.killed, c.seen_alive), c.phantom)
            << c.swings << "/" << c.poll_every;
}

class FightLoop : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        seams_.install(clock::sleep_hook(), [this](double s) {
            if (s > 0) manual_->advance(s);
        });
        seams_.install(speech::query_hook(),
                       [this](std::string_view key, const std::shared_ptr<const Regex>& re, double) -> std::optional<RegexMatch> {
                           note("query " + std::string(key));
                           manual_->advance(0.05);
                           if (replies_.empty()) return std::nullopt;
                           std::string r = replies_.front();
                           if (replies_.size() > 1) replies_.pop_front();
                           return r == "-" ? std::nullopt : re->search(r);
                       });
        seams_.install(navigation::snap_cached_hook(), [this](double, bool, std::string_view) { return snap_; });
        seams_.install(combat::stats_note_kill_hook(), [this](bool gone) { note(gone ? "stats vanish" : "stats kill"); });
        seams_.install(combat::heat_note_kill_hook(), [this](int, int, const std::string&) { note("heat"); });
        seams_.install(combat::note_kill_time_hook(), [this](const std::string& n, double) { note("kill time " + n); });
        seams_.install(combat::spawn_kill_confirmed_hook(),
                       [this](long long eid, const std::string&) { note("spawn " + std::to_string(eid)); });
        seams_.install(combat::hunt_skip_id_hook(), [this](std::optional<long long> id, std::optional<double> secs) {
            note("skip id " + std::to_string(id.value_or(0)) + " " + std::to_string(static_cast<int>(secs.value_or(-1))));
        });
        set("attack_swing_sleep", "0");
        set("combat_hp_from_memory", "false");
        take_running_flag();
        combat::combat_state().last_kill_time.store(0.0);
        worker_.log = [this](std::string_view, std::string_view msg, const logger::Speak&) {
            std::lock_guard g(mu_);
            lines_.push_back(std::string(msg));
        };
        {
            std::lock_guard g(shared_state::info_lock);
            shared_state::store_tile_locked(100, 100);
        }
    }
    void TearDown() override {
        combat::combat_state().single_target_running.store(false);
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
        shared_state::reset_position();
        CombatTest::TearDown();
    }

    combat::FightEnd fight(const char* name = "Wolf") {
        combat::Engagement e;
        e.t0 = clock::monotonic();
        e.name = name;
        e.yards = 6;
        e.bound_ok = combat::grind_eid().has_value();
        combat::combat_state().grind_active.store(true);
        actions::claim_nav_pause();
        clear_events();
        return combat::fight_target(e, worker_);
    }
    std::vector<std::string> booked() {
        std::vector<std::string> out;
        for (const std::string& e : events())
            if (e.rfind("press", 0) != 0 && e.rfind("query", 0) != 0 && e.rfind("down", 0) != 0 && e.rfind("up", 0) != 0)
                out.push_back(e);
        return out;
    }
    bool logged(const std::string& part) {
        std::lock_guard g(mu_);
        for (const std::string& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string last_line() {
        std::lock_guard g(mu_);
        return lines_.empty() ? "" : lines_.back();
    }

    clock::ScopedManualClock manual_;
    std::deque<std::string> replies_;
    std::shared_ptr<wire::EntitySnapshot> snap_;
    combat::WorkerState worker_;
    std::vector<std::string> lines_;
};

TEST_F(FightLoop, AKillIsBookedOnceAndRenewsTheLastKillTime) {
    replies_ = {"31420; 0", "20000; 0", "0; 0"};
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "killed");
    EXPECT_EQ(end.swings, 6);
    EXPECT_EQ(booked(), (std::vector<std::string>{"stats kill", "heat", "kill time Wolf"}));
    EXPECT_EQ(combat::last_kill_time(), clock::monotonic());
    EXPECT_FALSE(combat::grind_active());
    EXPECT_FALSE(actions::nav_paused());
    EXPECT_EQ(last_line().rfind("killed 'Wolf' (6y) in 6 swings, ", 0), 0u) << last_line();
    EXPECT_NE(last_line().find(" [3p (0 mem) wait "), std::string::npos) << last_line();
    EXPECT_NE(last_line().find(" [unbound]"), std::string::npos);
}

TEST_F(FightLoop, AFirstReadingOfZeroIsAPhantomThatBooksNothing) {
    replies_ = {"0; 0"};
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "vanished");
    EXPECT_TRUE(booked().empty());
    EXPECT_EQ(combat::last_kill_time(), 0.0);
}

TEST_F(FightLoop, TheStalledCapSurrendersWithoutRenewingTheLastKillTime) {
    set("combat_same_hp_limit", "0");
    set("max_attack_seconds", "1000");
    set("max_attack_swings", "100000");
    set("max_attack_swings_total", "100000");
    replies_ = {"500; 0"};
    const double start = clock::monotonic();
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "gone");
    EXPECT_GT(clock::monotonic() - start, 45.0);
    EXPECT_TRUE(logged("fight wall-clock cap (45s) hit on 'Wolf' after 45s \u2014 no damage landed for the last 45s, "
                       "so the game is likely stalled; surrendering the target"));
    EXPECT_EQ(booked(), (std::vector<std::string>{"stats vanish", "heat"}));
    EXPECT_EQ(combat::last_kill_time(), 0.0) << "a stalled game is no sign of life";
}

TEST_F(FightLoop, AReplyWithALargeSecondNumberIsNoReply) {
    // The health thread's stat reply ("25000; 40000") answers the same shape; it must not read as the target.
    set("combat_gone_after", "1");
    replies_ = {"900; 0", "25000; 40000", "-"};
    snap_ = std::make_shared<wire::EntitySnapshot>();  // readable, and no Wolf in it
    snap_->self = {100000, 100000};
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "killed") << "fast-gone after the dropped reply";
    EXPECT_TRUE(logged("no HP reply and 'Wolf' left the entity snapshot \u2014 dead (fast-gone)"));
    EXPECT_FALSE(logged("25000"));
}

TEST_F(FightLoop, AnHpTooLongToFitIsAliveNotAKill) {
    // The game spoke an HP of 20 digits: it saturates and the fight goes on to the real end.
    struct {
        std::deque<std::string> replies;
        const char* outcome;
    } cases[] = {
        {{"99999999999999999999; 0", "99999999999999999998; 0", "0; 0"}, "killed"},
        {{"99999999999999999999; 0", "99999999999999999999; 0", "0; 0"}, "killed"},
        {{"900; 0", "99999999999999999999", "0; 0"}, "killed"},
    };
    for (const auto& c : cases) {
        replies_ = c.replies;
        const combat::FightEnd end = fight();
        ASSERT_FALSE(c.replies.empty());
        EXPECT_EQ(end.outcome, c.outcome) << c.replies.front();
        EXPECT_EQ(end.swings, 6) << "not ended at the long reading: " << c.replies.front();
        EXPECT_TRUE(end.flags.killed);
    }
}

TEST_F(FightLoop, ASecondNumberTooLongToFitIsStillAStatReply) {
    set("combat_gone_after", "1");
    replies_ = {"900; 0", "25000; 99999999999999999999", "-"};
    snap_ = std::make_shared<wire::EntitySnapshot>();  // readable, and no Wolf in it
    snap_->self = {100000, 100000};
    const combat::FightEnd end = fight();
    EXPECT_TRUE(logged("no HP reply and 'Wolf' left the entity snapshot \u2014 dead (fast-gone)"))
        << "the long second number dropped the reply";
    EXPECT_EQ(end.swings, 4);
}

TEST_F(FightLoop, SpeechStarvedButPresentIsVetoedFourTimesThenGone) {
    snap_ = std::make_shared<wire::EntitySnapshot>();
    snap_->self = {100000, 100000};
    snap_->mobs.push_back({7, 30000, 101000, 100000, "Wolf"});
    seams_.install(combat::hunt_scale_hook(), [] { return 1000.0; });
    replies_ = {"-"};
    set("combat_fast_gone", "false");
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "gone");
    for (int v = 1; v <= 2; ++v)
        EXPECT_TRUE(logged("staying on it (" + std::to_string(v) + "/4)")) << v;
    // The HP near the target never moves: dropped at the third check instead of waiting out the vetoes.
    EXPECT_TRUE(logged("dropping 'Wolf': its HP has not moved (30000) across 2 checks"));
    EXPECT_FALSE(logged("(3/4)"));
}

TEST_F(FightLoop, MemoryGoneAfterASwingIsAKillOfTheBoundEntity) {
    snap_ = std::make_shared<wire::EntitySnapshot>();
    snap_->self = {100000, 100000};
    snap_->mobs.push_back({7, 900, 101000, 100000, "Wolf"});
    seams_.install(combat::hunt_scale_hook(), [] { return 1000.0; });
    ASSERT_EQ(combat::bind_target_entity("Wolf"), 7);
    set("combat_hp_from_memory", "true");
    int polls = 0;
    seams_.install(navigation::snap_cached_hook(), [this, &polls](double, bool, std::string_view) {
        // Alive for the binding and the first poll, then the slot is empty.
        auto s = std::make_shared<wire::EntitySnapshot>(*snap_);
        if (++polls > 3) s->mobs.clear();
        return s;
    });
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "killed");
    EXPECT_TRUE(logged("'Wolf' left a healthy snapshot \u2014 dead (memory-gone)"));
    EXPECT_EQ(booked(), (std::vector<std::string>{"stats kill", "heat", "kill time Wolf", "spawn 7"}));
    EXPECT_NE(last_line().find(" [slot 7]"), std::string::npos);
}

TEST_F(FightLoop, FlatHpBailsAndSkipsTheEntityUnlessMemoryShowsItFalling) {
    snap_ = std::make_shared<wire::EntitySnapshot>();
    snap_->self = {100000, 100000};
    snap_->mobs.push_back({7, 80000, 101000, 100000, "Wolf"});
    seams_.install(combat::hunt_scale_hook(), [] { return 1000.0; });
    ASSERT_EQ(combat::bind_target_entity("Wolf"), 7);
    set("attack_poll_every", "1");
    set("attack_swing_sleep", "1");
    replies_ = {"79730; 0"};
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "gone");
    EXPECT_TRUE(logged("flat HP 79730 for 15 polls (15 swings) \u2014 can't damage 'Wolf'; bailing"));
    EXPECT_EQ(booked(), (std::vector<std::string>{"skip id 7 15", "stats vanish", "heat"}));
}

TEST_F(FightLoop, AMenuFlowEndsTheFightAndDefersTheWalkPause) {
    // Only the fight's own sleeps move the clock: the reaper that waits out the menu flow would
    // otherwise spin through its whole wait on the manual clock before the flow below is over.
    const auto fight_thread = std::this_thread::get_id();
    seams_.install(clock::sleep_hook(), [this, fight_thread](double s) {
        if (std::this_thread::get_id() != fight_thread)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (s > 0)
            manual_->advance(s);
    });
    replies_ = {"900; 0"};
    set("attack_poll_every", "1");
    int swings = 0;
    seams_.install(combat::healer_recovery_hook(), [&] {
        if (++swings == 3) shared_state::pause_background.set();
        return false;
    });
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "paused");
    EXPECT_TRUE(booked().empty());
    EXPECT_FALSE(combat::grind_active());
    EXPECT_TRUE(actions::nav_paused()) << "the walk pause outlives the fight while the menu flow runs";
    shared_state::pause_background.clear();
    bool released = false;
    for (int i = 0; i < 200 && !released; ++i) {
        released = !actions::nav_paused();
        if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released) << "released once the menu flow is over";
}

TEST_F(FightLoop, DisarmingEndsTheFightAsAborted) {
    replies_ = {"900; 0", "800; 0"};
    seams_.install(combat::healer_recovery_hook(), [] {
        combat::combat_state().single_target_running.store(false);
        return false;
    });
    const combat::FightEnd end = fight();
    EXPECT_EQ(end.outcome, "vanished") << "one swing, then the loop test failed: no poll cycle completed";
    combat::combat_state().single_target_running.store(true);
}

}  // namespace
}  // namespace corvel::testing
