// The worker's lifecycle, the profession skill's corpse arithmetic and walk, and the XP check's
// listener. Arming from many threads at once starts one worker of one generation; a crash clears only
// its own generation's flag; the corpse walk is not held back by the fight it belongs to; a panel
// reply that comes while the key is still going down is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <memory>
#include <thread>
#include <vector>

#include "actions/actions.h"
#include "combat/flags.h"
#include "combat/state.h"
#include "combat/hooks.h"
#include "actions/coordination.h"
#include "combat/prof_skill.h"
#include "combat/random_walk.h"
#include "base/clock.h"
#include "base/threads.h"
#include "fixture.h"
#include "navigation/hooks.h"
#include "report/report.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "navigation/goposition.h"

namespace corvel::testing {
namespace {

bool worker_eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

bool worker_running() {
    for (const std::string& n : threads::live_names())
        if (n == "corvel-single-target") return true;
    return false;
}

class Worker : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        ASSERT_TRUE(worker_eventually([] { return !worker_running(); }));
        combat::disable_attack();  // the worker idles in 0.1 s steps, pressing nothing
    }
    void TearDown() override {
        combat::disable_single_target_attack();
        EXPECT_TRUE(worker_eventually([] { return !worker_running(); }));
        CombatTest::TearDown();
    }
};

TEST_F(Worker, ArmingFromManyThreadsAtOnceStartsOneWorker) {
    const long long gen = combat::single_target_gen();
    std::vector<std::thread> armers;
    for (int i = 0; i < 8; ++i) armers.emplace_back([] { combat::enable_single_target_attack(); });
    for (auto& t : armers) t.join();
    EXPECT_EQ(combat::single_target_gen(), gen + 1);
    EXPECT_TRUE(combat::single_target_alive());
    combat::enable_single_target_attack();
    EXPECT_EQ(combat::single_target_gen(), gen + 1) << "an armed, live worker stays";
}

TEST_F(Worker, ASecondArmingWaitsWhileTheFirstIsInsideItsStep) {
    // The first arming is held inside its step until the second has either found it there and
    // waits, or come inside beside it: without the one-step rule the second always comes inside.
    const long long gen = combat::single_target_gen();
    std::mutex m;
    std::condition_variable cv;
    int inside = 0, most_inside = 0, steps = 0;
    bool second_waits = false;
    std::optional<std::thread> second;
    seams_.install(combat::arming_waits_hook(), [&] {
        std::lock_guard l(m);
        if (second && std::this_thread::get_id() == second->get_id()) second_waits = true;
        cv.notify_all();
    });
    seams_.install(combat::arming_step_hook(), [&] {
        std::unique_lock l(m);
        ++steps;
        most_inside = std::max(most_inside, ++inside);
        if (!second) {
            second.emplace([] { combat::enable_single_target_attack(); });
            // Bounded only so that an unknown fault fails instead of hanging the suite.
            cv.wait_for(l, std::chrono::seconds(30), [&] { return second_waits || most_inside > 1; });
        } else {
            cv.notify_all();
        }
        --inside;
    });
    combat::enable_single_target_attack();
    ASSERT_TRUE(second);
    second->join();
    EXPECT_TRUE(second_waits) << "the second arming found the first inside its step";
    EXPECT_EQ(most_inside, 1);
    EXPECT_EQ(steps, 1) << "the second found the first one's worker and started none";
    EXPECT_EQ(combat::single_target_gen(), gen + 1);
    EXPECT_TRUE(combat::single_target_alive());
}

TEST_F(Worker, AQuickRearmRetiresTheOldWorkerAndKeepsTheFlag) {
    combat::enable_single_target_attack();
    const long long gen = combat::single_target_gen();
    combat::disable_single_target_attack();
    EXPECT_FALSE(combat::single_target_alive()) << "disarmed, although its thread may still finish a cycle";
    combat::enable_single_target_attack();
    EXPECT_EQ(combat::single_target_gen(), gen + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the old one reaches its top-of-cycle test
    EXPECT_TRUE(combat::single_target_running()) << "the older worker's end leaves the newer's flag alone";
    EXPECT_TRUE(combat::single_target_alive());
}

TEST_F(Worker, ACrashLeavesCombatOffUntilTheNextArm) {
    combat::enable_attack();
    set("combat_use_mob_vision", "false");
    seams_.install(keyboard::keypress_hook(), [](std::string_view, const std::optional<std::string>&,
                                                 std::optional<double>, std::optional<double>) {
        throw std::runtime_error("the game window is gone");
    });
    combat::enable_single_target_attack();
    ASSERT_TRUE(worker_eventually([] { return !worker_running(); }));
    EXPECT_FALSE(combat::single_target_running());
    EXPECT_FALSE(combat::single_target_alive());
}

class ProfSkill : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        combat::reset_prof_skill_state();
        snap_ = std::make_shared<wire::EntitySnapshot>();
        snap_->self = {50000, 50000};
        seams_.install(navigation::snap_cached_hook(), [this](double, bool, std::string_view) { return snap_; });
        seams_.install(combat::hunt_scale_hook(), [] { return 1000.0; });
        place(10, 10);
    }
    void TearDown() override {
        combat::reset_prof_skill_state();
        shared_state::reset_position();
        CombatTest::TearDown();
    }
    static void place(int x, int y) {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
    }
    std::shared_ptr<wire::EntitySnapshot> snap_;
};

TEST_F(ProfSkill, CorpseTilesRoundHalfToEven) {
    struct {
        int tile_x;
        long long east;
        int corpse_x;
    } cases[] = {{10, 2400, 12}, {10, 2500, 12}, {11, 2500, 14}, {10, -1500, 8}};
    for (const auto& c : cases) {
        place(c.tile_x, 10);
        snap_->mobs = {{5, 100, 50000 + c.east, 50000, "Boar"}};
        auto t = combat::corpse_tile(5);
        ASSERT_TRUE(t) << c.east;
        EXPECT_EQ(*t, (combat::CorpseTile{c.corpse_x, 10, "Boar"})) << c.tile_x << " " << c.east;
    }
    EXPECT_FALSE(combat::corpse_tile(std::nullopt));
    EXPECT_FALSE(combat::corpse_tile(6));
}

TEST_F(ProfSkill, NoKeyPressesNothing) {
    EXPECT_FALSE(combat::use_prof_skill_after_kill(5));
    EXPECT_TRUE(events().empty());
}

TEST_F(ProfSkill, AFarCorpseIsWalkedToWithoutWaitingForTheFightFlag) {
    combat::install_hooks();  // the walker's view of the fight flag
    // ...but later tests' walks must not arm a real worker through the creature pin.
    struct NoWorkerFromLaterWalks {
        ~NoWorkerFromLaterWalks() {
            navigation::enable_single_target_attack_hook().set({});
            report::char_identity_hook().set({});  // nor an agent read from a later problem report
        }
    } no_worker_from_later_walks;
    set("prof_skill_key", "p");
    snap_->mobs = {{5, 100, 50000 + 9000, 50000, "Boar"}};  // 9 tiles east
    std::optional<bool> fight_flag_seen_by_walk;
    seams_.install(navigation::goposition_hook(), [&](int x, int y, std::optional<double>, double timeout) {
        fight_flag_seen_by_walk = navigation::grind_active_hook()();
        EXPECT_EQ(timeout, combat::PROF_SKILL_WALK_TIMEOUT);
        place(x - 1, y);
        return true;
    });
    combat::combat_state().grind_active.store(true);
    const bool pressed = combat::use_prof_skill_after_kill(5);
    const bool others_see_fight = navigation::grind_active_hook()();
    combat::combat_state().grind_active.store(false);
    EXPECT_TRUE(pressed);
    ASSERT_TRUE(fight_flag_seen_by_walk.has_value());
    EXPECT_FALSE(*fight_flag_seen_by_walk) << "the corpse walk is the fight's own";
    EXPECT_TRUE(others_see_fight) << "every other walk still waits for the fight";
    EXPECT_EQ(events(), (std::vector<std::string>{"press p"}));
    EXPECT_EQ(combat::prof_counts().uses, 1);
}

TEST_F(ProfSkill, TheCorpseWalkHoldsThePatrolStillAndLeavesTheWalkPauseAsItFoundIt) {
    actions::install_hooks();  // the walkers' view of the walk pause and of goposition's stop clear
    combat::install_hooks();
    struct NoWorkerFromLaterWalks {
        ~NoWorkerFromLaterWalks() {
            navigation::enable_single_target_attack_hook().set({});
            // Its menu probe waits on the clock: a later test's frozen manual clock would hold it for ever.
            navigation::menu_in_front_hook().set({});
            report::char_identity_hook().set({});
            actions::set_nav_paused(false);
        }
    } no_worker_from_later_walks;
    set("prof_skill_key", "p");
    struct Case {
        const char* name;
        bool held_before;  // the fight's walk pause, when the corpse walk begins
    };
    for (const Case c : {Case{"inside a fight that holds the pause", true}, Case{"with the pause free", false}}) {
        combat::reset_prof_skill_state();
        snap_->mobs = {{5, 100, 50000 + 9000, 50000, "Boar"}};  // 9 tiles east
        place(10, 10);
        actions::set_nav_paused(c.held_before);
        std::optional<bool> walker_held, patrol_held;
        seams_.install(navigation::goposition_hook(), [&](int x, int y, std::optional<double>, double) {
            navigation::clear_walk_stop_hook()();  // what every goposition does before it walks
            walker_held = navigation::nav_paused_hook()();
            std::thread patrol([&] { patrol_held = navigation::nav_paused_hook()(); });
            patrol.join();
            place(x - 1, y);
            return true;
        });
        EXPECT_TRUE(combat::use_prof_skill_after_kill(5)) << c.name;
        ASSERT_TRUE(walker_held && patrol_held) << c.name;
        EXPECT_FALSE(*walker_held) << c.name << ": the corpse walk walks through the pause it holds";
        EXPECT_TRUE(*patrol_held) << c.name << ": every other walk holds still meanwhile";
        EXPECT_EQ(actions::nav_paused(), c.held_before) << c.name << ": the pause is left as it was found";
    }
}

TEST_F(ProfSkill, AnUnreachableCorpseIsNotPressedAt) {
    set("prof_skill_key", "p");
    snap_->mobs = {{5, 100, 50000 + 5000, 50000 + 1000, "Boar"}};  // about 5.1 tiles
    seams_.install(navigation::goposition_hook(), [](int, int, std::optional<double>, double) { return false; });
    EXPECT_FALSE(combat::use_prof_skill_after_kill(5));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(combat::prof_corpse(), (combat::CorpseTile{15, 11, "Boar"}));
}

TEST_F(ProfSkill, HarvestsCountInsideTheWindowAndTheDonePhraseEndsTheRun) {
    set("prof_skill_key", "p");
    clock::ScopedManualClock manual;
    combat::note_prof_harvest("medium", "You obtained medium Boar Hide");
    EXPECT_EQ(combat::prof_counts().harvests, 0) << "no press yet";
    EXPECT_TRUE(combat::use_prof_skill_after_kill(std::nullopt)) << "no corpse known: pressed at once";
    manual->advance(5.9);
    combat::note_prof_harvest("medium", "x");
    manual->advance(0.2);
    combat::note_prof_harvest("lesser", "x");
    EXPECT_EQ(combat::prof_counts().harvests, 1);
    combat::note_prof_skill_exhausted();
    EXPECT_FALSE(combat::use_prof_skill_after_kill(std::nullopt));
    combat::reset_prof_skill_state();
    EXPECT_TRUE(combat::use_prof_skill_after_kill(std::nullopt)) << "the next run may use it again";
}

class XpCheck : public CombatTest {
protected:
    void on_press(const std::string& key) override {
        if (key == "`") speech::inject(line_);  // the game answers before the press has returned
    }
    std::string line_;
};

TEST_F(XpCheck, APromptReplyIsHeard) {
    bool stopped = false;
    seams_.install(shared_state::stop_run_hook(), [&] { stopped = true; });
    line_ = "Ranger01,123;Elf;female ; level 45; upgrading requires 500001 experience; merit 1";
    EXPECT_FALSE(combat::xp_check_once(500000));
    EXPECT_FALSE(stopped);
    line_ = "Ranger01,123;Elf;female ; level 45; upgrading requires 500000 experience; merit 1";
    EXPECT_TRUE(combat::xp_check_once(500000));
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace corvel::testing
