// The farm's background threads together, on the real clock, for a bounded run against a scripted
// world: the combat worker fighting, the health thread polling the character's HP under the same
// query lock as the fight's HP polls, the patrol watchdog judging progress by the kills, and a hunt
// reader sharing the one entity-snapshot cache with the fight. Under ThreadSanitizer this is where
// their interleavings are seen; in every build it checks that no kill is lost or invented, that
// every thread ends when told, and that no key is left held.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../config/fresh_settings.h"
#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "agentlink/agentlink.h"
#include "combat/binding.h"
#include "combat/flags.h"
#include "combat/hooks.h"
#include "actions/fusion.h"
#include "navigation/hooks.h"
#include "combat/state.h"
#include "combat/skills.h"
#include "combat/swing.h"
#include "combat/combat.h"
#include "base/threads.h"
#include "config/config.h"
#include "gamehp/gamehp.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "memsafe/memsafe.h"
#include "patrol/patrol_call.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_queries.h"
#include "patrol/vision_scale.h"
#include "patrol/watchdog.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"

namespace corvel::testing {
namespace {

namespace pt = corvel::patrol;

// The run's length: long enough for the health thread's second poll in a fight (it leaves the game
// to combat for 6 s at a time) and many kills. The ThreadSanitizer run, where the interleavings are
// seen, asks for a longer one through CORVEL_STRESS_SECONDS.
double run_seconds() {
    const char* v = std::getenv("CORVEL_STRESS_SECONDS");
    const double asked = v ? std::atof(v) : 0.0;
    return asked > 0 ? asked : 8.0;
}
constexpr long long kMonsterHp = 1000;
constexpr long long kDamage = 100;  // per attack press and per filler key-down
const char* const kSelfWorld = "100000";

// One wolf at a time, a tile east of the character; when our blows take its last HP it dies and the
// next one (a new entity id) stands in its place, unselected until a target key picks it.
class ScriptedWorld {
public:
    void press(const std::string& key) {
        std::optional<std::string> reply;
        {
            std::lock_guard g(mu_);
            ++presses_[key];
            if (key == "k" || key == "o" || key == ";" || key == "l") {
                if (!held_.empty()) ++held_while_picking_;  // a fight's filler outlived its fight
                selected_ = true;
                reply = "Wolf;" + std::to_string(hp_ * 100 / kMonsterHp) + " Health Percentage;1 Yard";
            } else if (key == "f") {
                reply = selected_ ? std::to_string(hp_) + "; 0" : std::string("0");
            } else if (key == "r") {
                reply = "56835; 40000";  // the character, full: no potion is due
            } else if (key == "h") {
                hit_locked();
            }
        }
        if (reply) speech::inject(*reply);  // the game answers while the key is going down
    }
    void down(const std::string& key) {
        std::lock_guard g(mu_);
        if (!held_.insert(key).second) ++double_downs_;
        if (key == "j") hit_locked();
    }
    void up(const std::string& key) {
        std::lock_guard g(mu_);
        held_.erase(key);
    }
    std::string mobsnap_reply() {
        std::lock_guard g(mu_);
        ++snapshots_;
        return std::string("SELF\x02") + kSelfWorld + "\x02" + kSelfWorld + "\x01" "E\x02" + std::to_string(id_) +
               "\x02" "8\x02" + std::to_string(hp_) + "\x02" "101000\x02" + kSelfWorld + "\x02" "Wolf" +
               // the radar lists an NPC too; vision keeps it out of the monster list
               "\x01" "E\x02" "-5\x02" "0\x02" "9000000\x02" "100500\x02" + kSelfWorld + "\x02" "Potion Merchant";
    }

    struct Tally {
        long long kills = 0;
        std::set<long long> dead;
        std::set<std::string> held;
        long long double_downs = 0, held_while_picking = 0, snapshots = 0;
        std::map<std::string, long long> presses;
    };
    Tally tally() {
        std::lock_guard g(mu_);
        return {kills_, dead_, held_, double_downs_, held_while_picking_, snapshots_, presses_};
    }

private:
    void hit_locked() {
        if (!selected_) return;  // a swing at nothing selected lands on nothing
        hp_ -= kDamage;
        if (hp_ > 0) return;
        ++kills_;
        dead_.insert(id_);
        --id_;
        hp_ = kMonsterHp;
        selected_ = false;
    }

    std::mutex mu_;
    long long id_ = -100, hp_ = kMonsterHp;
    bool selected_ = false;
    long long kills_ = 0, double_downs_ = 0, held_while_picking_ = 0, snapshots_ = 0;
    std::set<long long> dead_;
    std::set<std::string> held_;
    std::map<std::string, long long> presses_;
};

bool thread_gone(const std::string& name) {
    const std::vector<std::string> names = threads::live_names();
    return std::find(names.begin(), names.end(), name) == names.end();
}

bool within(double seconds, const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class FarmThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(within(10.0, [] { return thread_gone("corvel-single-target") && thread_gone("corvel-health"); }))
            << "an earlier test left a worker running";
        dir_ = fresh_temp_dir("corvel-stress");
        logger::internal::set_log_dir_for_tests(dir_);
        saved_settings_ = config::store().snapshot();
        corvel::testing::fresh_settings();
        logger::internal::set_settings_probe_for_tests([] { return true; });
        speech_ = install_speaking_fake();
        logger::reset();
        speech::detail::forget_history();
        saved_handlers_ = speech::handlers();
        speech::clear_handlers();

        wire_the_world();
        wire_combat();
        wire_health();
        settle_state();
    }
    void TearDown() override {
        combat::disable_single_target_attack();
        health::stop();
        seams_.restore_all();
        speech::replace_handlers(saved_handlers_);
        combat::combat_state().grind_active.store(false);
        combat::combat_state().last_kill_time.store(0.0);
        combat::bind_target_entity("");
        pt::reset_snap_cache();
        pt::reset_nearest_cache();
        pt::reset_scale_calibration();
        health::reset_run_counters();
        shared_state::reset_position();
        logger::reset();
        config::store().replace(saved_settings_);
        logger::internal::set_settings_probe_for_tests(nullptr);
        speak::set_speech_library_for_tests(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void wire_the_world() {
        seams_.install(keyboard::keypress_hook(), [this](std::string_view k, const std::optional<std::string>&,
                                                         std::optional<double>, std::optional<double>) {
            world_.press(std::string(k));
        });
        seams_.install(keyboard::keydown_hook(), [this](const std::string& k) { world_.down(k); });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) { world_.up(k); });
        seams_.install(speech::press_key_hook(), [](std::string_view k) { keyboard::keypress(k); });
        seams_.install(memsafe::safe_to_read_hook(), [](std::string_view) { return true; });
        seams_.install(memsafe::note_result_hook(), [](bool) {});
        seams_.install(agentlink::mobsnap_reply_hook(),
                       [this]() -> std::optional<std::string> { return world_.mobsnap_reply(); });
        seams_.install(gamehp::hp_read_hook(), [] { return std::optional<long long>(); });
    }

    // Combat sees the world through patrol's vision, as the package wires it, and books through
    // counters; everything else above combat stays silent.
    void wire_combat() {
        seams_.install(navigation::snap_cached_hook(), [](double age, bool block, std::string_view purpose) {
            return pt::snap_cached(age, block, purpose);
        });
        seams_.install(combat::class0_monsters_hook(), [](const wire::EntitySnapshot& snap) {
            std::vector<wire::OtherEntity> out;
            for (const auto* o : pt::class0_monsters(snap.others)) out.push_back(*o);
            return out;
        });
        seams_.install(combat::attackable_monster_hook(), [](long long id, std::string_view name, long long hp) {
            return pt::is_attackable_monster(id, name, hp);
        });
        seams_.install(combat::hunt_scale_hook(), [] { return pt::hunt_scale_est(); });
        seams_.install(actions::nearest_mob_dist_hook(), [] { return pt::nearest_mob_dist(); });
        seams_.install(combat::hp_reading_hook(), [] {
            const health::HpReading r = health::hp_reading();
            return combat::HpReading{r.hp, r.age};
        });
        seams_.install(combat::stats_note_kill_hook(), [this](bool gone) { ++(gone ? booked_gone_ : booked_kills_); });
        seams_.install(combat::spawn_kill_confirmed_hook(), [this](long long eid, const std::string&) {
            std::lock_guard g(mu_);
            confirmed_.push_back(eid);
        });
        seams_.install(combat::heat_note_kill_hook(), [](int, int, const std::string&) {});
        seams_.install(combat::note_kill_time_hook(), [](const std::string&, double) {});
        seams_.install(combat::hunt_won_hook(), [] {});
        seams_.install(combat::hunt_skip_id_hook(), [](std::optional<long long>, std::optional<double>) {});
        seams_.install(combat::hunt_skip_name_hook(), [](const std::string&, std::optional<double>) {});
        seams_.install(combat::is_boss_hook(), [](std::string_view) { return false; });
        seams_.install(combat::proc_preempt_hook(), [](std::optional<double>) { return std::string(); });
        seams_.install(combat::proc_relentless_pick_hook(), [](std::optional<double>) { return std::string(); });
        seams_.install(combat::proc_vengeance_pick_hook(), [](std::optional<double>) { return std::string(); });
        seams_.install(combat::proc_leap_opener_hook(), [](long long) { return std::string(); });
        seams_.install(combat::buffs_enabled_hook(), [] { return false; });
        seams_.install(combat::buffs_maybe_continuous_heal_hook(), [](bool) { return false; });
        seams_.install(combat::note_kill_landed_hook(), [] {});
        seams_.install(combat::note_zero_damage_hook(), [](const std::string&, long long) {});
        seams_.install(shared_state::stop_run_hook(), [] {});
        // Health arms combat when the character is attacked; the one worker here is the test's own.
        seams_.install(combat::arm_single_target_hook(), [] {});

        config::set("hunt_world_scale", "1000");
        config::set("target_window", "0.3");
        config::set("attack_swing_sleep", "0.02");
        config::set("combat_hp_from_memory", "false");  // every poll is an F query under the query lock
        config::set("combat_hp_poll_timeout", "0.4");
        config::set("attack_hold_filler", "true");      // the filler goes down and must come up again
        config::set("attack_skill_1_key", "j");
        config::set("attack_skill_2_key", "h");
    }

    void wire_health() {
        seams_.install(shared_state::stop_run_hook(), [this] { ++health_stops_; });
        config::set("regen_timeout", "0.2");
    }

    void settle_state() {
        combat::enable_attack();
        combat::clear_ignored_mobs();
        combat::reset_player_names();
        combat::reset_attack_skill_state();
        combat::bind_target_entity("");
        combat::combat_state().last_kill_time.store(0.0);
        pt::reset_snap_cache();
        pt::reset_nearest_cache();
        pt::reset_scale_calibration();
        health::reset_run_counters();
        health::enable_regen();
        auto& s = health::detail::state();
        {
            std::lock_guard g(shared_state::info_lock);
            s.hp_potions_available = s.mp_potions_available = 50;  // known: no bag scan holds the game
            shared_state::store_tile_locked(100, 100);
        }
        shared_state::position().x = 100;
        shared_state::position().y = 100;
    }

    std::vector<long long> confirmed() {
        std::lock_guard g(mu_);
        return confirmed_;
    }

    ScriptedWorld world_;
    Seams seams_;
    std::atomic<long long> booked_kills_{0}, booked_gone_{0};
    std::atomic<int> health_stops_{0};
    std::mutex mu_;
    std::vector<long long> confirmed_;
    fs::path dir_;
    config::Settings saved_settings_;
    std::shared_ptr<FakeSpeechLibrary> speech_;
    std::vector<speech::SpeechHandler> saved_handlers_;
    ConsoleCapture console_;
};

TEST_F(FarmThreads, FightHealWatchAndHuntTogetherLoseNoKillAndEndClean) {
    const double started = clock::monotonic();
    health::start();
    combat::arm_single_target_hook().fallback();  // the real worker
    ASSERT_TRUE(combat::single_target_alive());

    pt::PatrolCall call;
    call.watchdog_min = 0.5;  // a quarter minute without a kill would warn, half a minute stop the bot
    call.watchdog_min_text = "0.5";
    std::shared_ptr<threads::Thread> watchdog = pt::start_patrol_watchdog(call);

    // The hunt picker's and the walk-abort hook's reads of the shared cache, and a pulse that wakes
    // the watchdog for a cycle many times a second instead of every 30 s.
    std::atomic<bool> run_helpers{true};
    std::atomic<long long> hunt_reads{0};
    std::thread hunt([&] {
        while (run_helpers.load()) {
            if (pt::snap_cached(0.3)) ++hunt_reads;
            (void)pt::snap_cached(1.2, false);
            (void)pt::nearest_mob_dist();
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    std::thread pulse([&] {
        while (run_helpers.load()) {
            call.wd_wake->set();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            call.wd_wake->clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
        }
    });

    std::this_thread::sleep_for(std::chrono::duration<double>(run_seconds()));

    combat::disable_single_target_attack();
    health::stop();
    call.wd_running->store(false);
    run_helpers.store(false);
    hunt.join();
    pulse.join();
    call.wd_wake->set();
    EXPECT_TRUE(watchdog->join(10.0)) << "the watchdog ends once its call does";
    EXPECT_TRUE(within(10.0, [] { return thread_gone("corvel-single-target"); })) << "the worker ends when disarmed";
    EXPECT_TRUE(within(10.0, [] { return thread_gone("corvel-health"); })) << "the health thread ends when stopped";

    const ScriptedWorld::Tally world = world_.tally();
    // No lost kill, no invented one: every wolf our blows killed is booked as a kill, but the one a
    // disarm may have cut off before its next HP poll; nothing else ends a fight in this world.
    EXPECT_GE(world.kills, 3) << "the fights went on through the whole run";
    EXPECT_LE(booked_kills_.load(), world.kills);
    EXPECT_GE(booked_kills_.load(), world.kills - 1);
    EXPECT_EQ(booked_gone_.load(), 0);
    for (long long eid : confirmed())
        EXPECT_TRUE(world.dead.count(eid)) << "a kill confirmed for entity " << eid << ", which never died";
    EXPECT_GT(combat::last_kill_time(), started);

    EXPECT_TRUE(world.held.empty()) << "a key left down: " << *world.held.begin();
    EXPECT_EQ(world.double_downs, 0) << "a key went down again while held";
    EXPECT_EQ(world.held_while_picking, 0) << "a target key pressed while a fight's key was still down";
    EXPECT_FALSE(combat::grind_active());

    // In a fight the health thread leaves the query lock to combat for 6 s at a time.
    EXPECT_GE(world.presses.count("r") ? world.presses.at("r") : 0, 2) << "the health thread polled all along";
    EXPECT_GT(hunt_reads.load(), 0);
    for (const std::string& line : text::split(console_.text(), "\n")) {
        EXPECT_EQ(line.find("WARNING: no kills or movement"), std::string::npos) << line;
        EXPECT_EQ(line.find("DIED on an exception"), std::string::npos) << line;
        EXPECT_EQ(line.find("health loop crashed"), std::string::npos) << line;
    }
    EXPECT_EQ(world.presses.count("e"), 0u) << "the watchdog forced no recovery";
    EXPECT_EQ(health_stops_.load(), 0);
}

}  // namespace
}  // namespace corvel::testing
