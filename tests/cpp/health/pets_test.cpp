// The pet: the countdown row in its own form only, the pet-killed hold-off, the worker's hold-offs,
// a failed worker start, the absence probe's deferrals, and the snapshot's say on the pet's HP.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "health/hooks.h"
#include "navigation/hooks.h"
#include "health/later_steps.h"
#include "health/pets.h"
#include "health_fixture.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"

namespace corvel::testing {
namespace {

class Pets : public HealthTest {
protected:
    void SetUp() override {
        HealthTest::SetUp();
        fresh_pet();
        config::set("pet_name", std::string("Frost"));
        seams_.install(health::pet_thread_start_hook(), [this](std::string name, std::function<void()>) {
            started_.push_back(name);
            return std::shared_ptr<threads::Thread>();
        });
        // Nothing answers Shift+R or T unless a test says so.
        seams_.install(speech::query_hook(), [this](std::string_view key, const std::shared_ptr<const Regex>& re, double) {
            const auto it = replies_.find(std::string(key));
            return it == replies_.end() ? std::optional<RegexMatch>() : re->search(it->second);
        });
    }
    void TearDown() override {
        health::disable_pet_auto_activate();
        fresh_pet();
        HealthTest::TearDown();
    }
    static void fresh_pet() {
        auto& s = health::detail::state();
        s.next_pet_activate_at = 0.0;
        s.pet_activate_streak = 0;
        s.pet_last_activate_at = 0.0;
        s.pet_absent_scans = 0;
        s.pet_zero_polls = 0;
        s.pet_read_fresh_t = 0.0;
        s.pet_activating.clear();
        std::lock_guard g(shared_state::info_lock);
        s.pet_hp_current = s.pet_mp_current = 0;
    }
    double hold_off_left() const { return health::detail::state().next_pet_activate_at.load() - clock::monotonic(); }
    void snapshot_with(std::vector<std::pair<const char*, long long>> entities) {
        auto snap = std::make_shared<wire::EntitySnapshot>();
        for (const auto& [name, hp] : entities) snap->others.push_back({.hp = hp, .name = name});
        seams_.install(navigation::snap_cached_hook(), [snap](double, bool, std::string_view) { return snap; });
    }

    std::vector<std::string> started_;
    std::map<std::string, std::string> replies_;
};

TEST_F(Pets, OnlyThePetsOwnRowSetsTheCountdownHoldOff) {
    struct Case {
        const char* line;
        double left;  // seconds of hold-off after the line; 0: none
    };
    const Case cases[] = {
        {"Frost; CD 23 min 48 sec remaining", 1443},
        {"frost ; CD 48 sec remaining", 63},
        {"Frost; CD 60 min remaining", 3615},
        {"Frost; CD 61 min remaining", 0},  // beyond an hour: not a pet countdown
        {"Frost; CD remaining", 0},
        {"[World] Bob: my pet has CD 60 min remaining lol", 0},  // chat quoting a countdown
        {"Bob says CD 60 min remaining", 0},
        {"Snow; CD 20 min remaining", 0},  // another pet's row
        // Numbers beyond any countdown: refused as read, never wrapped into one.
        {"Frost; CD 999999999999999999 min remaining", 0},
        {"Frost; CD 307445734561825861 min 4 sec remaining", 0},  // times 60 wraps to 44 s in 64 bits
        {"Frost; CD 9223372036854775807 min remaining", 0},
        {"Frost; CD 1 min 9223372036854775807 sec remaining", 0},
        {"Frost; CD 99999999999999999999 min remaining", 0},
    };
    health::enable_pet_auto_activate();
    for (const Case& c : cases) {
        health::detail::state().next_pet_activate_at = 0.0;
        speech::inject(c.line);
        if (c.left == 0)
            EXPECT_EQ(health::detail::state().next_pet_activate_at.load(), 0.0) << c.line;
        else
            EXPECT_DOUBLE_EQ(hold_off_left(), c.left) << c.line;
    }
    // A countdown never shortens a longer hold-off.
    health::detail::state().next_pet_activate_at = clock::monotonic() + 5000.0;
    speech::inject("Frost; CD 1 min remaining");
    EXPECT_DOUBLE_EQ(hold_off_left(), 5000.0);
}

TEST_F(Pets, APetKilledLineHoldsOffForTheRespawnCooldown) {
    health::enable_pet_auto_activate();
    health::enable_pet_auto_activate();  // twice: one handler each
    health::detail::state().next_pet_activate_at = clock::monotonic() + 9000.0;
    health::detail::state().pet_activate_streak = 4;
    speech::inject("Your pet was killed by Goblin (12345)");
    EXPECT_DOUBLE_EQ(hold_off_left(), 1815.0);  // replaces even a longer hold-off
    EXPECT_EQ(health::detail::state().pet_activate_streak.load(), 0);
    EXPECT_EQ(lines_starting("[pet] killed \u2014 on 30 min respawn cooldown"), 1);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Pet died. Re-summoning in 30 minutes."});
    health::disable_pet_auto_activate();
    health::detail::state().next_pet_activate_at = 0.0;
    speech::inject("Your pet was killed by Goblin (12345)");
    EXPECT_EQ(health::detail::state().next_pet_activate_at.load(), 0.0);
}

TEST_F(Pets, TheWorkersAnswerSetsTheHoldOff) {
    using K = health::PetActivation;
    struct Case {
        health::PetActivation answer;
        double left;
    };
    const Case cases[] = {
        {{K::cooldown, 1428.0, 0}, 1428.0},
        {{K::cooldown, 10.0, 0}, 30.0},
        {{K::active, 0.0, 0}, 60.0},
        {{K::failed, 0.0, 0}, 60.0},
        {{K::activated, 0.0, 0}, 15.0},
    };
    for (const Case& c : cases) {
        fresh_pet();
        health::detail::state().pet_activating.set();
        auto answer = health::activate_pet_hook().install([&](const std::string& name) {
            EXPECT_EQ(name, "Frost");
            EXPECT_TRUE(shared_state::pause_background.is_set());  // the bag walk owns the keys
            return c.answer;
        });
        health::run_pet_activate("Frost");
        EXPECT_DOUBLE_EQ(hold_off_left(), c.left) << c.answer.kind;
        EXPECT_FALSE(health::detail::state().pet_activating.is_set());
        EXPECT_FALSE(shared_state::pause_background.is_set());
    }
}

TEST_F(Pets, QuickSuccessiveActivationsBackOffFurther) {
    auto answer = health::activate_pet_hook().install([](const std::string&) {
        return health::PetActivation{health::PetActivation::activated, 0.0, 0};
    });
    std::vector<double> backoffs;
    for (double gap : {0.0, 20.0, 40.0}) {
        clock_->advance(gap);
        health::run_pet_activate("Frost");
        backoffs.push_back(hold_off_left());
    }
    EXPECT_EQ(backoffs, (std::vector<double>{15.0, 30.0, 15.0}));
}

TEST_F(Pets, AFailedThreadStartClearsTheInFlightMark) {
    {
        auto refuse = health::pet_thread_start_hook().install(
            [](std::string, std::function<void()>) -> std::shared_ptr<threads::Thread> {
                throw RuntimeError("can't start new thread");
            });
        EXPECT_FALSE(health::start_pet_activate("corvel-pet-activate", "Frost"));
        EXPECT_FALSE(health::detail::state().pet_activating.is_set());
    }
    EXPECT_TRUE(health::start_pet_activate("corvel-pet-activate", "Frost"));
    EXPECT_TRUE(health::detail::state().pet_activating.is_set());
    EXPECT_FALSE(health::start_pet_activate("corvel-quickcheck-pet", "Frost"));  // one in flight
    EXPECT_EQ(started_, std::vector<std::string>{"corvel-pet-activate"});
}

TEST_F(Pets, ASilentPetIsResummonedOnTheFifthZeroPoll) {
    health::enable_pet_auto_activate();
    health::LoopContext ctx;
    ctx.pet_name = "Frost";
    std::vector<std::size_t> starts;
    for (int poll = 1; poll <= 5; ++poll) {
        clock_->advance(6.0);
        health::pet_watch(ctx, clock::monotonic(), false, 5.0);
        starts.push_back(started_.size());
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 0, 0, 0, 1}));
    for (const char* n : {"(1/3)", "(2/3)", "(3/3)"})
        EXPECT_EQ(lines_starting(std::string("[health] pet reads 0 HP but the T probe gave no reply ") + n), 1) << n;
    EXPECT_EQ(lines_starting("[pet] DEATH #" + std::to_string(health::pet_death_count()) +
                             " \u2014 re-activating pet: Frost"),
              1);
    EXPECT_EQ(health::detail::state().pet_probe_unknowns.load(), 0);
    EXPECT_TRUE(health::detail::state().pet_activating.is_set());
}

TEST_F(Pets, ProbeAnswersThatKeepThePetOut) {
    struct Case {
        const char* t_reply;                                 // "" = no reply
        std::vector<std::pair<const char*, long long>> snap;  // empty = no snapshot
        long long hp_after;
    };
    const Case cases[] = {
        {"0;87.0;97.4", {}, 600},                              // the T probe: a healthy sentinel
        {"0;87.0", {{"Frost belongs to Hero", 4200}}, 4200},   // the snapshot wins over any T reply
    };
    config::set("pet_min_hp", std::string("600"));
    health::enable_pet_auto_activate();
    for (const Case& c : cases) {
        fresh_pet();
        health::detail::state().pet_zero_polls = 1;  // this poll makes the second zero in a row
        replies_.clear();
        if (*c.t_reply) replies_["t"] = c.t_reply;
        if (!c.snap.empty()) {
            // Reads before the probe see no pet; the probe's own read sees it.
            auto snap = std::make_shared<wire::EntitySnapshot>();
            for (const auto& [name, hp] : c.snap) snap->others.push_back({.hp = hp, .name = name});
            int reads = 0;
            seams_.install(navigation::snap_cached_hook(), [snap, reads](double, bool, std::string_view) mutable {
                return ++reads >= 2 ? snap : std::shared_ptr<wire::EntitySnapshot>();
            });
        }
        health::LoopContext ctx;
        health::pet_watch(ctx, clock::monotonic(), false, 5.0);
        EXPECT_EQ(health::get_pet_hp(), c.hp_after) << c.t_reply;
        EXPECT_EQ(health::detail::state().pet_zero_polls.load(), 0) << c.t_reply;
        EXPECT_TRUE(started_.empty()) << c.t_reply;
    }
}

TEST_F(Pets, TheSnapshotFindsThePetByItsNameAlone) {
    struct Case {
        std::vector<std::pair<const char*, long long>> entities;
        std::optional<long long> hp;
    };
    const Case cases[] = {
        {{{"frost", 900}}, 900},
        {{{"Wolf", 50}, {"Frost belongs to Hero", 700}}, 700},
        {{{"Frostbite", 300}}, std::nullopt},
        {{{"Frost", -1}, {"Frost belongs to Hero", 700}}, std::nullopt},  // the first match decides
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        snapshot_with(c.entities);
        EXPECT_EQ(health::pet_hp_from_memory(), c.hp);
    }
    config::set("pet_name", std::string(" "));
    int asked = 0;
    auto counting = navigation::snap_cached_hook().install([&](double, bool, std::string_view) {
        ++asked;
        return std::shared_ptr<wire::EntitySnapshot>();
    });
    EXPECT_EQ(health::pet_hp_from_memory(), std::nullopt);
    EXPECT_EQ(asked, 0);  // no name: no snapshot asked for
}

TEST_F(Pets, AbsenceNeedsFourUsableSnapshotsWithoutThePet) {
    snapshot_with({{"Wolf", 50}});
    std::vector<bool> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(health::pet_seen_absent());
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true, true}));
    snapshot_with({});  // mob vision blind: proves nothing, counts nothing
    EXPECT_FALSE(health::pet_seen_absent());
    EXPECT_EQ(health::detail::state().pet_absent_scans.load(), 5);
    snapshot_with({{"Frost belongs to Hero", 10}});
    EXPECT_FALSE(health::pet_seen_absent());
    EXPECT_EQ(health::detail::state().pet_absent_scans.load(), 0);
}

TEST_F(Pets, ThreeFailedFeedingsMeanARestockOnlyWithoutSpareRolls) {
    struct Case {
        bool on_cooldown;
        long long rolls, roll_min;
        const char* verdict;
    };
    const Case cases[] = {{true, 50, 10, "waiting"}, {false, 0, 0, "restock"}, {false, 11, 10, "have_food"},
                          {false, 10, 10, "restock"}, {false, -1, 0, "restock"}};
    for (const Case& c : cases)
        EXPECT_EQ(health::pet_feed_failure_action(c.on_cooldown, c.rolls, c.roll_min), c.verdict) << c.rolls;
}

}  // namespace
}  // namespace corvel::testing
