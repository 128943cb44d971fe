// The restock call: its single-flight claim (nesting, another thread, a dead or stuck holder) and the
// attempt loop (retries, the money stop, the cooldown, combat resumed on every way out).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "../config/fresh_settings.h"
#include "actions/coordination.h"
#include "shared_state/errands.h"
#include "actions/menu_hooks.h"
#include "actions/npc_range.h"
#include "actions/world_check.h"
#include "navigation/position_reads.h"
#include "actions/menu_pause_ops.h"
#include "atlas/atlas.h"
#include "combat/flags.h"
#include "config/config.h"
#include "items/bag_load.h"
#include "items/holds.h"
#include "navigation/goposition.h"
#include "navigation/position_reads.h"
#include "navigation/map_index.h"
#include "navigation/walk_off_map.h"
#include "travel/travel.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include <algorithm>
#include "restock/trip.h"
#include "shared_state/game_recovery.h"
#include "restock_fixture.h"

namespace corvel::testing {
namespace {

class RestockTrip : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        corvel::testing::fresh_settings();
        seams_.install(combat::arm_single_target_hook(), [this] { ++combat_starts_; });
    }
    // Runs the call with scripted attempt answers (true/false); an attempt past the script fails.
    bool run(std::vector<bool> answers, std::function<void(int)> each = {}) {
        attempts_ = 0;
        auto h = restock::auto_restock_once_hook().install([&, answers](const restock::RestockArgs&) {
            const int i = attempts_++;
            if (each) each(i);
            return i < static_cast<int>(answers.size()) && answers[i];
        });
        return restock::auto_restock();
    }
    int said(const std::string& text) const {
        int n = 0;
        for (const auto& s : spoken()) n += s == text;
        return n;
    }
    // Lines that begin with the text (a failure line and the settings it names).
    int said_starting(const std::string& text) const {
        int n = 0;
        for (const auto& s : spoken()) n += s.rfind(text, 0) == 0;
        return n;
    }
    int attempts_ = 0;
    std::atomic<int> combat_starts_{0};
};

TEST_F(RestockTrip, NestedClaimsOnTheHoldingThreadKeepItUntilTheOutermostRelease) {
    ASSERT_TRUE(restock::restock_claim());
    ASSERT_TRUE(restock::restock_claim());  // a nested trip on the same thread passes
    restock::restock_release();             // ... and its release leaves the outer trip's claim held
    EXPECT_FALSE(std::async(std::launch::async, [] { return restock::restock_claim(); }).get());
    restock::restock_release();
    EXPECT_FALSE(restock::restock_claim_holder().has_value());
    EXPECT_TRUE(std::async(std::launch::async, [] {
                    const bool got = restock::restock_claim();
                    restock::restock_release();
                    return got;
                }).get());
}

TEST_F(RestockTrip, AClaimOfAThreadThatEndedIsTakenOver) {
    std::thread([] { ASSERT_TRUE(restock::restock_claim()); }).join();  // never released
    ASSERT_TRUE(restock::restock_claim_holder().has_value());
    EXPECT_TRUE(restock::restock_claim());
    EXPECT_EQ(restock::restock_claim_holder(), std::this_thread::get_id());
    restock::restock_release();
}

TEST_F(RestockTrip, ALiveHolderKeepsItsClaimFor899SecondsAndLosesItAt900) {
    std::promise<void> claimed, done;
    std::thread holder([&] {
        restock::restock_claim();
        claimed.set_value();
        done.get_future().wait();
    });
    claimed.get_future().wait();
    advance(899.0);
    EXPECT_FALSE(restock::restock_claim());
    EXPECT_FALSE(restock::auto_restock());  // refused: no attempt, nothing restored
    EXPECT_EQ(logged_count("restock", "another restock is already mid-trip"), 1);
    advance(1.0);
    EXPECT_TRUE(restock::restock_claim());
    restock::restock_release();
    done.set_value();
    holder.join();
}

TEST_F(RestockTrip, AttemptLoop) {
    struct Case {
        const char* what;
        const char* max_attempts;  // nullptr: the default 3
        const char* delay;         // nullptr: the default 5 s
        std::vector<bool> answers;
        bool result;
        int attempts;
        int retry_speeches;
        double waited;
        bool cooldown;
    };
    const Case cases[] = {
        {"three failures with the defaults", nullptr, nullptr, {}, false, 3, 2, 10.0, true},
        {"success on the second try", nullptr, nullptr, {false, true}, true, 2, 1, 5.0, false},
        {"zero attempts mean one", "0", nullptr, {}, false, 1, 0, 0.0, true},
        {"negative attempts mean one", "-4", nullptr, {true}, true, 1, 0, 0.0, false},
        {"a negative delay waits nothing", "2", "-3", {}, false, 2, 1, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        corvel::testing::fresh_settings();
        if (c.max_attempts) config::set("restock_max_attempts", std::string(c.max_attempts));
        if (c.delay) config::set("restock_retry_delay", std::string(c.delay));
        speech_->record->spoken.clear();
        keys_.clear();
        const double before = now();
        EXPECT_EQ(run(c.answers), c.result);
        EXPECT_EQ(attempts_, c.attempts);
        EXPECT_EQ(said("Restock failed. Retrying before farming."), c.retry_speeches);
        // The waits, plus the panel check's own Escape replies between attempts.
        EXPECT_GE(now() - before, c.waited - 1e-6);
        EXPECT_LT(now() - before, c.waited + 3.0 * c.retry_speeches + 0.5);
        EXPECT_GE(count("esc"), c.retry_speeches);
        EXPECT_EQ(restock::last_restock_failure() > 0, c.cooldown);
        EXPECT_FALSE(restock::restock_claim_holder().has_value());
    }
}

// A trip asked for while the game is being relaunched (the resume after a death its login found, the
// way back after a trip the crash cut short) waits for the game to be back, then runs; one the relaunch
// overtakes stands down with no retry.
TEST_F(RestockTrip, AGameBeingRestartedHoldsTheTripUntilItIsBack) {
    struct Case {
        const char* what;
        double back_after;       // seconds of the relaunch left when the trip is asked for; < 0: never back
        double dies_after;       // a death recovery begins this long into the wait; < 0: none
        bool overtaken;          // the relaunch begins during the first attempt, which fails, instead
        bool result;
        int attempts;
        const char* line;
    };
    const Case cases[] = {
        {"back and logged in after 95 s: the trip runs", 95.0, -1.0, false, true, 1, "the game is back after 95s"},
        {"never back: refused at the bound", -1.0, -1.0, false, false, 0, "still being restarted after 600s"},
        {"the login finds the character dead", -1.0, 40.0, false, false, 0, "death recovery started while the game"},
        {"overtaken by a relaunch mid-trip: no retry", 0.0, -1.0, true, false, 1,
         "abandoning this restock so no key goes into its login walk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const double asked = now();
        const auto back = [&] { return c.back_after >= 0 && now() - asked >= c.back_after; };
        bool relaunched = false;
        auto recovering = shared_state::game_recovering_hook().install([&] { return c.overtaken ? relaunched : !back(); });
        auto death = clock::sleep_hook().install([&](double s) {
            advance(s);
            if (c.dies_after >= 0 && now() - asked >= c.dies_after) shared_state::begin_death_round();
        });
        const int lines_before = logged_count("restock", c.line);
        double started = -1.0;
        EXPECT_EQ(run({!c.overtaken, true}, [&](int) {
                      if (started < 0) started = now();
                      if (c.overtaken) relaunched = true;
                  }),
                  c.result);
        EXPECT_EQ(attempts_, c.attempts) << "no attempt walks or shops while the game is relaunched";
        if (c.back_after > 0) {
            EXPECT_GE(started - asked, c.back_after) << "the attempt began once the game was back";
        }
        EXPECT_EQ(logged_count("restock", c.line) - lines_before, 1);
        EXPECT_FALSE(restock::restock_claim_holder().has_value());
        shared_state::detail::forget_errand_state_for_tests();
    }
}

// The respawn can come before the trip the death overtook has stood down: the resume's trip waits for
// it to let go of the claim instead of being refused, but not for ever.
TEST_F(RestockTrip, TheResumesTripWaitsForTheTripTheDeathOvertookToLetGo) {
    for (const bool lets_go : {true, false}) {
        SCOPED_TRACE(lets_go ? "it lets go" : "it never lets go");
        std::promise<void> claimed, let_go;
        std::thread overtaken([&] {
            restock::restock_claim();
            claimed.set_value();
            let_go.get_future().wait();
            restock::restock_release();
        });
        claimed.get_future().wait();
        shared_state::begin_death_round();
        shared_state::death_recovering().clear();  // respawned: the resume runs
        bool released = false;
        const auto release = [&] {
            if (released) return;
            released = true;
            let_go.set_value();
            overtaken.join();
        };
        int sleeps = 0;
        auto waits = clock::sleep_hook().install([&](double s) {
            if (++sleeps == 1 && lets_go) release();  // it stands down while the resume's trip waits
            advance(s);
        });
        const double before = now();
        const int refused = logged_count("restock", "another restock is already mid-trip");
        EXPECT_EQ(run({true}), lets_go);
        EXPECT_EQ(attempts_, lets_go ? 1 : 0);
        EXPECT_EQ(logged_count("restock", "another restock is already mid-trip") - refused, lets_go ? 0 : 1);
        if (!lets_go) {
            EXPECT_GE(now() - before, 30.0) << "waited its whole bound";
        }
        release();
        EXPECT_FALSE(restock::restock_claim_holder().has_value());
    }
}

TEST_F(RestockTrip, ADeathDuringAnAttemptEndsTheCallWithNoRetryNoEscapeAndNoWait) {
    const double before = now();
    EXPECT_FALSE(run({}, [](int) { shared_state::begin_death_round(); }));
    shared_state::death_recovering().clear();
    EXPECT_EQ(attempts_, 1);
    EXPECT_EQ(said("Restock failed. Retrying before farming."), 0);
    EXPECT_EQ(count("esc"), 0) << "the respawn menu takes every key the trip would press";
    EXPECT_LT(now() - before, 0.5);
    EXPECT_EQ(logged_count("restock", "death recovery started"), 1);
    EXPECT_FALSE(restock::restock_claim_holder().has_value());
}

TEST_F(RestockTrip, ADeathWhoseRecoveryIsOverWhenTheAttemptEndsStillEndsTheCall) {
    // The respawn is done and the resume runs by the time the attempt returns: the death ended it all
    // the same, and a retry would walk back to the city while the resume walks to the farm.
    EXPECT_FALSE(run({}, [](int) {
        shared_state::begin_death_round();
        shared_state::death_recovering().clear();
    }));
    EXPECT_EQ(attempts_, 1);
    EXPECT_EQ(said("Restock failed. Retrying before farming."), 0);
    EXPECT_EQ(count("esc"), 0);
    EXPECT_EQ(logged_count("restock", "death recovery started"), 1);
    EXPECT_FALSE(shared_state::errand_ends()) << "the next call's trip starts afresh";
}

TEST_F(RestockTrip, MoneyAloneStopsTheRetriesButNotAfterSomethingWasAcquired) {
    EXPECT_FALSE(run({}, [](int) { items::note_bag_capped({"Large Red Potion"}, "money"); }));
    EXPECT_EQ(attempts_, 1);
    EXPECT_EQ(said("Cannot afford the restock. Back to farming."), 1);
    EXPECT_EQ(restock::last_restock_failure(), 0.0);  // no cooldown for money

    fresh();
    EXPECT_TRUE(run({false, true}, [](int i) {
        if (i == 0) restock::note_acquired("Large Blue Potion", 40);
        items::note_bag_capped({"Large Red Potion"}, "money");
    }));
    EXPECT_EQ(attempts_, 2);
    EXPECT_TRUE(restock::acquired_this_trip_all().empty());  // emptied at the end of the call
}

TEST_F(RestockTrip, CombatSwitchedOffIsStartedOnceAtTheEndHoweverTheCallEnds) {
    EXPECT_TRUE(run({false, true}, [](int i) {
        if (i == 0) restock::set_restock_combat_paused(true);
    }));
    EXPECT_EQ(combat_starts_.load(), 1);
    EXPECT_FALSE(restock::restock_combat_paused());

    auto h = restock::auto_restock_once_hook().install([](const restock::RestockArgs&) -> bool {
        restock::set_restock_combat_paused(true);
        throw std::runtime_error("menu gone");
    });
    EXPECT_THROW(restock::auto_restock(), std::runtime_error);
    EXPECT_EQ(combat_starts_.load(), 2);
    EXPECT_FALSE(restock::restock_claim_holder().has_value());

    // The health thread's fight-back started combat itself: the end does not start it again.
    EXPECT_TRUE(run({true}, [](int) {
        restock::set_restock_combat_paused(true);
        restock::set_restock_combat_paused(false);
    }));
    EXPECT_EQ(combat_starts_.load(), 2);
}

TEST_F(RestockTrip, AnAttemptThatEndsTheAttemptsIsNotRetriedAndArmsTheCooldown) {
    EXPECT_FALSE(run({false, true}, [](int) { restock::detail::end_attempts(); }));
    EXPECT_EQ(attempts_, 1);
    EXPECT_GT(restock::last_restock_failure(), 0.0) << "the next cycles press no key for the same answer";
    EXPECT_EQ(said("Restock failed. Retrying before farming."), 0);
    EXPECT_TRUE(run({false, true})) << "the next call retries as before";
    EXPECT_EQ(attempts_, 2);
}

TEST_F(RestockTrip, TheRunResetForgetsTheFailureTheClaimAndTheOneShotMemories) {
    EXPECT_FALSE(run({}));
    ASSERT_GT(restock::last_restock_failure(), 0.0);
    items::set_sell_to_fund_tried(true);
    items::note_bag_capped({"Pet Rice Roll"});
    ASSERT_TRUE(items::bag_capped_told());
    std::thread([] { restock::restock_claim(); }).join();
    restock::reset_restock_state();
    EXPECT_EQ(restock::last_restock_failure(), 0.0);
    EXPECT_FALSE(restock::restock_claim_holder().has_value());
    EXPECT_FALSE(items::sell_to_fund_tried());
    EXPECT_FALSE(items::bag_capped_told());
    EXPECT_TRUE(items::bag_capped_names().empty());
}


class RestockPhases : public RestockTrip {
protected:
    void SetUp() override {
        RestockTrip::SetUp();
        seams_.install(shared_state::current_map_hook(), [this] { return map_; });
        items::detail::reset_bag_load_for_tests();
    }
    void TearDown() override {
        items::detail::reset_bag_load_for_tests();
        RestockTrip::TearDown();
    }
    restock::RestockArgs counter_mode() const {
        restock::RestockArgs a;
        a.scan_first = false;
        return a;
    }
    std::string map_ = "Wolf Farm";
};

TEST_F(RestockPhases, ARecentFailureDefersTheTripUnlessTheBagMustBeCleared) {
    restock::set_last_restock_failure(now() - 200.0);
    const auto d = restock::detail::restock_decision(counter_mode());
    EXPECT_FALSE(d.go);
    EXPECT_TRUE(d.answer);
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(logged_count("restock", "deferring further trips for 100s"), 1);

    items::set_deposit_needed(true, now());
    const auto booked = restock::detail::restock_decision(counter_mode());
    EXPECT_TRUE(booked.go);  // nothing short, but the bag-clear errand makes the trip
    EXPECT_TRUE(booked.plan.empty());
}

TEST_F(RestockPhases, UnknownCountsNeverStartATrip) {
    health::note_bag_counts({{"hp", 120}, {"pet_hp", 50}, {"pet_mp", 50}});
    const auto d = restock::detail::restock_decision(counter_mode());
    EXPECT_FALSE(d.go);
    EXPECT_TRUE(d.answer);
    EXPECT_EQ(logged_count("restock", "no reliable count for mp yet — NOT starting a trip on a guess"), 1);
    EXPECT_EQ(logged_count("restock", " Nothing else needs buying."), 1);
}

TEST_F(RestockPhases, AKnownShortCountCommitsStraightFromTheCountersWhenBothChecksAreOff) {
    config::set("quick_potion_check", std::string("false"));
    config::set("restock_verify_scan", std::string("false"));
    health::note_bag_counts({{"hp", 3}, {"mp", 500}, {"pet_hp", 500}, {"pet_mp", 500}});
    const auto d = restock::detail::restock_decision(counter_mode());
    ASSERT_TRUE(d.go);
    ASSERT_FALSE(d.plan.empty());
    EXPECT_EQ(d.plan.front().slot, "hp");
    EXPECT_TRUE(keys_.empty());  // neither the hotkeys nor the bag were touched
}

TEST_F(RestockPhases, ABagClearThatCanMoveNothingClosesTheBookingAsFailed) {
    items::set_deposit_needed(true, 5.0);
    EXPECT_TRUE(restock::detail::bag_clear_errand({}));
    EXPECT_FALSE(items::deposit_needed());
    EXPECT_GT(items::deposit_failed_at(), 0.0);
    EXPECT_TRUE(keys_.empty());  // no NPC visited
    EXPECT_EQ(said("Warning. Could not clear the bag. The bot will stop next time the bag blocks farming."), 1);
}

TEST_F(RestockPhases, ABagClearOutsideTheCityWithoutABrokerKeepsTheBooking) {
    config::set("sell_shards_enabled", std::string("true"));
    config::set("sell_shards", std::string("Level 1 Ruby Shard"));
    config::set("restock_npc_map", std::string("Vellmark City"));
    items::set_deposit_needed(true, 5.0);
    EXPECT_FALSE(restock::detail::bag_clear_errand({}));
    EXPECT_TRUE(items::deposit_needed());
    EXPECT_EQ(items::deposit_failed_at(), 0.0);
    EXPECT_EQ(logged_count("bag", "bag-clear search skipped (not in the city) — errand stays booked"), 1);
}

TEST_F(RestockPhases, LeavingFromOffTheExitTilePressesNoDirectionAndBails) {
    // The exit walk cannot arrive (no position ever proves it): nothing is stepped off the map. The
    // character stands far from the exit tile, whatever tile an earlier test left on record.
    {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(500, 500);
    }
    auto far = navigation::get_position_fresh_hook().install(
        [](int, double) -> std::optional<TilePos> { return TilePos{500, 500}; });
    int crossings = 0;
    auto off = navigation::walk_off_map_hook().install([&](const std::string&, double) { return ++crossings, false; });
    auto walk = navigation::goposition_hook().install([](int, int, std::optional<double>, double) { return false; });
    restock::RestockArgs a = counter_mode();
    a.city_exit_map = "wolf farm";
    EXPECT_FALSE(restock::detail::leave_for_city(a, {}));
    EXPECT_EQ(crossings, 0);
    EXPECT_EQ(logged_count("restock", "NOT pressing left from off the exit tile; bailing this trip"), 1);
    // The user hears which settings make the way out, to mend them.
    EXPECT_EQ(said("Could not leave the farming zone; will retry restock. The way out is city_exit_dir left from 4, 25."),
              1);
}

TEST_F(RestockPhases, ADeathOnTheFirstPushThroughTheFarmsGateEndsTheTripWithNoSecondTry) {
    std::vector<TilePos> walks;
    int pushes = 0;
    auto walk = navigation::goposition_hook().install([&](int x, int y, std::optional<double>, double) {
        walks.push_back({x, y});
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
        return true;
    });
    auto fresh = navigation::get_position_fresh_hook().install([](int, double) -> std::optional<TilePos> {
        return std::nullopt;  // the walk's own position is the proof
    });
    auto off = navigation::walk_off_map_hook().install([&](const std::string&, double) {
        ++pushes;
        shared_state::begin_death_round();  // killed on the gate
        return false;
    });
    restock::RestockArgs a = counter_mode();
    a.city_exit_map = "wolf farm";
    const bool left = restock::detail::leave_for_city(a, {});
    shared_state::death_recovering().clear();
    EXPECT_FALSE(left);
    EXPECT_EQ(pushes, 1) << "a second push goes into the respawn menu";
    EXPECT_EQ(walks.size(), 1u) << "no second walk to the exit tile";
    EXPECT_EQ(said_starting("Could not leave the farming zone; will retry restock."), 0);
    EXPECT_EQ(logged_count("restock", "the character died on the way off the farm"), 1);
}

// A farm two maps from the city whose neighbour bears its name (the second Reed Marsh behind the
// first): the push through the gate that lands on the neighbour has left the farm, by the game's map id,
// though the name still reads the farm's. No second walk to the farm's exit tile on the neighbour, no
// second push from there, no "could not leave": the atlas walks the rest of the road to the city.
TEST_F(RestockPhases, ACrossingIntoANeighbourOfTheFarmsNameHasLeftTheFarmAndTheAtlasWalksOn) {
    map_ = "Reed Marsh";
    std::vector<std::string> targets;
    auto home = atlas::walk_home_hook().install([&](const atlas::Target& t, double, const std::function<void()>&) {
        targets.push_back(std::get<std::string>(t.value));
        map_ = "Brightwater";
        return true;
    });
    std::optional<long long> game_says = 103;
    auto id = travel::current_map_id_hook().install([&] { return game_says; });
    std::vector<TilePos> walks;
    auto walk = navigation::goposition_hook().install([&](int x, int y, std::optional<double>, double) {
        walks.push_back({x, y});
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
        return true;
    });
    auto fresh = navigation::get_position_fresh_hook().install([](int, double) -> std::optional<TilePos> {
        return std::nullopt;  // the walk's own position is the proof
    });
    int pushes = 0;
    auto off = navigation::walk_off_map_hook().install([&](const std::string&, double) {
        ++pushes;
        game_says = 101;       // the first Reed Marsh: the same name, another map
        return true;
    });
    restock::RestockArgs a = counter_mode();
    a.city_exit_map = "Reed Marsh";
    a.city_exit_x = 3;
    a.city_exit_y = 12;
    a.npc_map = "Brightwater";
    const bool left = restock::detail::leave_for_city(a, {});
    EXPECT_TRUE(left);
    EXPECT_EQ(pushes, 1) << "a second push from the farm's exit tile, on the neighbour";
    EXPECT_EQ(walks.size(), 1u) << "a second walk to the farm's exit tile, on the neighbour";
    EXPECT_EQ(targets, std::vector<std::string>{"Brightwater"});
    EXPECT_EQ(said_starting("Could not leave the farming zone; will retry restock."), 0);
    EXPECT_EQ(said("Walking out of the farming zone."), 1);
}

TEST_F(RestockPhases, ARouteThatEndsElsewhereIsNoArrival) {
    int routes = 0;
    restock::RestockArgs a = counter_mode();
    a.exit_route = [&] { ++routes; };
    a.npc_map = "Vellmark City";
    EXPECT_FALSE(restock::detail::leave_for_city(a, {}));
    EXPECT_EQ(routes, 1);
    EXPECT_EQ(restock::last_restock_map(), "Vellmark City");
    EXPECT_EQ(logged_count("restock", "did not reach 'Vellmark City' — still on 'Wolf Farm'; the script's exit_route did not get us there"), 1);
    EXPECT_EQ(said("Did not reach the city; will retry restock. the script's npc_map says Vellmark City; the character "
                   "is on Wolf Farm."),
              1);

    map_ = "vellmark city 2";
    EXPECT_TRUE(restock::detail::leave_for_city(a, {}));
}


TEST_F(RestockPhases, TheCitysNameLeftBehindByACrossingIsNoArrivalWhenTheGameSaysAnotherMapId) {
    const fs::path maps = dir_ / "wall";
    fs::create_directories(maps);
    std::ofstream(maps / "index.json") << R"({"by_name": {"vellmark city": 12, "wolf farm": 102}})";
    navigation::detail::set_map_data_dir_for_tests(maps);
    std::optional<long long> game_says = 102;
    auto id = travel::current_map_id_hook().install([&] { return game_says; });
    restock::RestockArgs a = counter_mode();
    a.exit_route = [] {};
    a.npc_map = "Vellmark City";
    map_ = "Vellmark City";
    const bool on_the_farm = restock::detail::leave_for_city(a, {});
    game_says = 12;
    const bool in_the_city = restock::detail::leave_for_city(a, {});
    game_says = std::nullopt;
    const bool unread = restock::detail::leave_for_city(a, {});
    navigation::detail::set_map_data_dir_for_tests({});
    EXPECT_FALSE(on_the_farm);
    EXPECT_EQ(logged_count("restock", "did not reach 'Vellmark City'"), 1);
    EXPECT_TRUE(in_the_city);
    EXPECT_TRUE(unread) << "an id the game does not give leaves the name to judge";
}

TEST_F(RestockPhases, WithoutAWayOffTheFarmTheTripWalksToTheNpcMapByTheAtlas) {
    std::vector<std::string> targets, roads;
    bool arrives = true;
    auto home = atlas::walk_home_hook().install([&](const atlas::Target& t, double, const std::function<void()>&) {
        targets.push_back(std::get<std::string>(t.value));
        roads.push_back(t.road);
        if (arrives) map_ = "Vellmark City";
        return arrives;
    });
    restock::RestockArgs a = counter_mode();  // the documented arguments only: no city_exit_map, no exit_route
    config::set("restock_npc_map", std::string("Vellmark City"));
    EXPECT_TRUE(restock::detail::leave_for_city(a, {}));
    EXPECT_EQ(targets, std::vector<std::string>{"Vellmark City"});
    EXPECT_EQ(roads, std::vector<std::string>{"to the city"}) << "said as the road to the city, not home";
    EXPECT_EQ(said("Walking out of the farming zone."), 1);

    EXPECT_TRUE(restock::detail::leave_for_city(a, {})) << "already there: no walk";
    EXPECT_EQ(targets.size(), 1u);

    map_ = "Wolf Farm";
    arrives = false;
    EXPECT_FALSE(restock::detail::leave_for_city(a, {}));
    EXPECT_EQ(targets.size(), 2u);
    EXPECT_EQ(logged_count("restock", "did not reach 'Vellmark City' — still on 'Wolf Farm'"), 1);
    EXPECT_EQ(said("Did not reach the city; will retry restock. restock_npc_map says Vellmark City; the character is "
                   "on Wolf Farm."),
              1);
}

TEST_F(RestockPhases, WithNoWayAndNoCityTheTripIsRefusedBeforeAnythingMovesAndSaidOnceARun) {
    int walks = 0;
    auto home = atlas::walk_home_hook().install(
        [&](const atlas::Target&, double, const std::function<void()>&) { return ++walks, true; });
    auto near = navigation::goposition_hook().install([&](int, int, std::optional<double>, double) { return ++walks, true; });
    const std::string told = "Cannot restock: no way to the city is set. Set restock_npc_map to the city's map name.";
    for (int call = 0; call < 2; ++call) {
        EXPECT_FALSE(restock::detail::leave_for_city(counter_mode(), {}));
        EXPECT_EQ(said(told), 1) << "said once, not every cycle";
    }
    EXPECT_EQ(walks, 0);
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(said("Going to storage."), 0);
    EXPECT_EQ(said("Walking out of the farming zone."), 0);

    restock::reset_restock_state();  // a new run is told again
    advance(600.0);
    EXPECT_FALSE(restock::detail::leave_for_city(counter_mode(), {}));
    EXPECT_EQ(said(told), 2);
}

TEST_F(RestockPhases, TheSkipRequestSkipsOneStartUpTripAndClearsItselfEvenWithoutARestockSection) {
    // No [restock] section to write back into: the live settings carry the cleared request.
    const auto cfg = config::store().global_cfg();
    ASSERT_FALSE(std::filesystem::exists(cfg)) << cfg;
    config::set("skip_startup_restock", std::string("true"));
    config::set("quick_potion_check", std::string("false"));
    int passes = 0;
    auto bind = actions::assign_potions_to_hotkeys_hook().install([&] {
        ++passes;
        health::note_bag_counts({{"hp", 3}, {"mp", 2}, {"pet_hp", 500}, {"pet_mp", 500}});
        return 4LL;
    });
    restock::RestockArgs startup;
    const auto skipped = restock::detail::restock_decision(startup);
    EXPECT_FALSE(skipped.go);
    EXPECT_TRUE(skipped.answer);
    EXPECT_EQ(said("Skipping the startup restock, as requested."), 1);
    EXPECT_EQ(logged_count("restock", "a trip was due for Large Blue Potion, Large Red Potion"), 1);
    EXPECT_EQ(logged_count("restock", "the file still asks"), 1);
    EXPECT_FALSE(config::get_bool("skip_startup_restock", true));

    const auto next = restock::detail::restock_decision(startup);
    EXPECT_TRUE(next.go) << "the next start-up call makes the trip";
    EXPECT_EQ(passes, 2);
}

TEST_F(RestockPhases, AHurtCharacterWithNoCountsIsNotSentIntoTheBagAgainButTheBindingIsAskedOnceMore) {
    hp_ = 100;  // far below min_hp: the bag must wait
    int passes = 0;
    auto bind = actions::assign_potions_to_hotkeys_hook().install([&] { return ++passes, 0LL; });
    const auto d = restock::detail::restock_decision(restock::RestockArgs{});
    EXPECT_FALSE(d.go);
    EXPECT_FALSE(d.answer) << "supplies that could not be counted are not handled";
    EXPECT_EQ(logged_count("restock", "skipping the potion scan — the binding pass just backed out"), 1);
    EXPECT_EQ(said("Bag scan failed; skipping restock cycle."), 1);
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(keys_.empty()) << "no fallback scan";
}

TEST_F(RestockPhases, WithNoWayToTheCityNoPotionKeyIsPressedAndTheNextCyclesWait) {
    // The quick check and the pre-trip scan are on (the defaults), and the counters call for a trip.
    health::note_bag_counts({{"hp", 3}, {"mp", 500}});
    const auto d = restock::detail::restock_decision(counter_mode());
    EXPECT_FALSE(d.go);
    EXPECT_FALSE(d.answer);
    EXPECT_TRUE(keys_.empty()) << "no potion key and no bag for a trip that is refused";
    EXPECT_EQ(said("Checking potions before the trip."), 0);

    EXPECT_FALSE(restock::auto_restock(counter_mode()));
    EXPECT_GT(restock::last_restock_failure(), 0.0);
    EXPECT_TRUE(restock::auto_restock(counter_mode())) << "deferred by the cooldown";
    EXPECT_TRUE(keys_.empty());
}

TEST_F(RestockPhases, WithoutAPetItsUnreadPotionsAreNoFailedScan) {
    auto bind = actions::assign_potions_to_hotkeys_hook().install([] {
        health::note_bag_counts({{"hp", 300}, {"mp", 300}});  // the pet's two stay unread
        return 2LL;
    });
    const auto d = restock::detail::restock_decision(restock::RestockArgs{});
    EXPECT_FALSE(d.go);
    EXPECT_TRUE(d.answer);
    EXPECT_EQ(said("Bag scan failed; skipping restock cycle."), 0);
    EXPECT_EQ(said("Potions sufficient."), 1);
    EXPECT_EQ(logged_count("restock", "no reliable count for"), 0);
}

// The town errands against scripted shops: the character stands wherever a walk aims.
class RestockErrands : public RestockPhases {
protected:
    void SetUp() override {
        RestockPhases::SetUp();
        map_ = "Vellmark City";
        seams_.install(navigation::goposition_hook(), [](int x, int y, std::optional<double>, double) {
            shared_state::position().x = x;
            shared_state::position().y = y;
            return true;
        });
        seams_.install(actions::npc_tile_by_name_hook(),
                       [](const std::string&, std::optional<TilePos>, std::optional<int>) -> std::optional<TilePos> {
                           return std::nullopt;
                       });
        seams_.install(actions::npc_tile_direct_hook(), [](std::string_view) -> std::optional<TilePos> { return std::nullopt; });
        seams_.install(navigation::get_position_fresh_hook(), [](int, double) -> std::optional<TilePos> { return std::nullopt; });
        seams_.install(actions::ensure_in_the_world_hook(), [this](std::string_view why, int) {
            steps_.push_back("world check " + std::string(why));
            return true;
        });
        seams_.install(actions::assign_potions_to_hotkeys_hook(), [this] { return steps_.push_back("binding"), 1LL; });
        seams_.install(actions::buy_potions_from_pharmacy_hook(), [this](const actions::WantList& want, const std::string&) {
            steps_.push_back("pharmacy");
            actions::ItemCounts got;
            for (const auto& [name, q] : want) got[name] = q;
            return got;
        });
        on_key_ = [this](const std::string& key) {
            steps_.push_back("key " + key);
            if (key == "v" && !radar_answers_.empty()) {
                say(radar_answers_.front(), 0.05);
                radar_answers_.erase(radar_answers_.begin());
            }
        };
    }
    void TearDown() override {
        shared_state::position().x = 0;
        shared_state::position().y = 0;
        shared_state::death_recovering().clear();
        RestockPhases::TearDown();
    }
    std::vector<restock::RestockPlanItem> red_potions() const {
        return restock::restock_plan({{"hp", 3}, {"mp", 500}, {"pet_hp", 500}, {"pet_mp", 500}});
    }
    std::vector<std::string> since(const std::string& step) const {
        const auto at = std::find(steps_.begin(), steps_.end(), step);
        return at == steps_.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, steps_.end());
    }
    std::vector<std::string> steps_;
    std::vector<std::string> radar_answers_{"NPCs", "enemies"};
};

TEST_F(RestockErrands, ADeathAtTheStorehouseEndsTheErrandsThereWithNoKeyAfterIt) {
    auto take = actions::take_potions_from_storage_hook().install([this](const actions::WantList&, const std::string&) {
        steps_.push_back("storehouse");
        shared_state::begin_death_round();
        shared_state::death_recovering().clear();  // respawned already: only the token tells
        return actions::ItemCounts{};
    });
    const shared_state::ErrandToken trip;
    EXPECT_FALSE(restock::detail::town_errands(counter_mode(), red_potions()));
    EXPECT_EQ(since("storehouse"), std::vector<std::string>{}) << "no shop, sweep, radar key or binding pass";
    EXPECT_EQ(said("Switching back to enemies mode."), 0);
    EXPECT_EQ(logged_count("restock", "the character died during the errands"), 1);
}

TEST_F(RestockErrands, ARelaunchDuringThePharmacyEndsTheErrandsBeforeTheSweepAndTheRadar) {
    bool relaunching = false;
    auto recovering = shared_state::game_recovering_hook().install([&] { return relaunching; });
    auto take = actions::take_potions_from_storage_hook().install(
        [](const actions::WantList&, const std::string&) { return actions::ItemCounts{}; });
    auto buy = actions::buy_potions_from_pharmacy_hook().install([&](const actions::WantList&, const std::string&) {
        steps_.push_back("pharmacy");
        relaunching = true;
        return actions::ItemCounts{};
    });
    const shared_state::ErrandToken trip;
    EXPECT_FALSE(restock::detail::town_errands(counter_mode(), red_potions()));
    EXPECT_EQ(since("pharmacy"), std::vector<std::string>{});
    EXPECT_EQ(said("The radar is not on enemies. Targeting may fail."), 0);
}

TEST_F(RestockErrands, ABagFullOfWhatFitsIsNoFailedTripToRetry) {
    auto take = actions::take_potions_from_storage_hook().install(
        [](const actions::WantList&, const std::string&) { return actions::ItemCounts{}; });
    auto buy = actions::buy_potions_from_pharmacy_hook().install([](const actions::WantList& want, const std::string&) {
        items::note_bag_capped({want.front().first});  // the game said "overweight" to the rest
        return actions::ItemCounts{{want.front().first, 5}};
    });
    health::note_bag_counts({{"hp", 3}, {"mp", 500}, {"pet_hp", 500}, {"pet_mp", 500}});
    auto once = restock::auto_restock_once_hook().install([this](const restock::RestockArgs& a) {
        ++attempts_;
        return restock::detail::town_errands(a, red_potions());
    });
    EXPECT_TRUE(restock::auto_restock(counter_mode()));
    EXPECT_EQ(attempts_, 1);
    EXPECT_EQ(said("The bag is full. I have bought all that fits and will stop making restock trips until you clear "
                   "it."),
              1);
    EXPECT_EQ(said("Restock failed. Retrying before farming."), 0);
    EXPECT_EQ(said("Could not fully restock Large Red Potion. Continuing with what we have."), 0);
}

TEST_F(RestockErrands, TheWorldIsCheckedBeforeTheRadarIsPressedBackAndTheRadarByTheGamesWord) {
    auto take = actions::take_potions_from_storage_hook().install(
        [](const actions::WantList&, const std::string&) { return actions::ItemCounts{}; });
    EXPECT_TRUE(restock::detail::town_errands(counter_mode(), red_potions()));
    const auto after = since("pharmacy");
    const auto check = std::find(after.begin(), after.end(), "world check before switching the radar back to enemies");
    const auto first_v = std::find(after.begin(), after.end(), "key v");
    ASSERT_NE(check, after.end()) << "a shop's menu left open would take every V";
    ASSERT_NE(first_v, after.end());
    EXPECT_LT(check, first_v);
    EXPECT_EQ(said("The radar is not on enemies. Targeting may fail."), 0);

    // A radar that never says enemies: the presses stop at their bound and the user is told.
    steps_.clear();
    radar_answers_ = {"NPCs"};
    EXPECT_TRUE(restock::detail::town_errands(counter_mode(), red_potions()));
    EXPECT_EQ(said("The radar is not on enemies. Targeting may fail."), 1);
}

}  // namespace
}  // namespace corvel::testing
