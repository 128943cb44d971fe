// Engaging a target: the target keys are cycled until a line names a monster in reach that is no
// player, not ignored and not the tracked boss; vision beyond the engage range holds the keys back; twelve silent
// cycles put the radar back on enemies. And the small background features: the random walk stays in
// its box, the Escape chain presses at once and stops when cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "combat/combat.h"
#include "combat/state.h"
#include "combat/worker.h"
#include "actions/coordination.h"
#include "combat/hooks.h"
#include "actions/fusion.h"
#include "navigation/hooks.h"
#include "combat/nav_attack.h"
#include "combat/random_walk.h"
#include "base/threads.h"
#include "fixture.h"
#include "memsafe/memsafe.h"
#include "npc_atlas/npc_atlas.h"
#include "patrol/vision_monsters.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"
#include "navigation/goposition.h"

namespace corvel::testing {
namespace {

bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

class Engage : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        // A query presses its key the way the keyboard wires it at load.
        seams_.install(speech::press_key_hook(), [](std::string_view k) { keyboard::keypress(k); });
        // Mob vision here is what each test scripts: no real snapshot read, which would leave the
        // agent link running for the next test.
        seams_.install(memsafe::safe_to_read_hook(), [](std::string_view) { return false; });
        set("target_window", "0.05");
        set("combat_use_mob_vision", "false");
        take_running_flag();
        worker_.log = [this](std::string_view, std::string_view msg, const logger::Speak& sp) {
            std::lock_guard g(mu_);
            lines_.push_back(std::string(msg) + (sp.also_speak ? " |spoken" : ""));
        };
    }
    void TearDown() override {
        combat::combat_state().single_target_running.store(false);
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
        CombatTest::TearDown();
    }
    void on_press(const std::string& key) override {
        auto it = replies_.find(key);
        if (it != replies_.end()) speech::inject(it->second);
    }
    std::vector<std::string> lines() {
        std::lock_guard g(mu_);
        return lines_;
    }
    long long presses_of(const std::string& key) {
        long long n = 0;
        for (const std::string& e : events()) n += e == "press " + key;
        return n;
    }

    // The navigate-and-attack loop over the keys k|o until o was pressed three times: every swing
    // follows o's line (the Wolf), none k's.
    void swings_only_after_o() {
        combat::enable_nav_attack();
        const bool cycled = eventually([&] { return presses_of("o") >= 3; });
        combat::disable_nav_attack();
        ASSERT_TRUE(eventually([] {
            for (const std::string& n : threads::live_names())
                if (n == "corvel-nav-attack") return false;
            return true;
        }));
        ASSERT_TRUE(cycled);
        const std::vector<std::string> ev = events();
        long long swings = 0;
        for (size_t i = 0; i < ev.size(); ++i) {
            if (ev[i] != "press h") continue;
            ++swings;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(ev[i - 1], "press o") << "a swing after " << ev[i - 1];
        }
        EXPECT_GE(swings, 2);
    }

    std::map<std::string, std::string> replies_;
    combat::WorkerState worker_;
    std::vector<std::string> lines_;
};

TEST_F(Engage, PlayersIgnoredMonstersAndSilenceArePassedOver) {
    combat::note_player("Nyx", "test");
    combat::ignore_mob({"guard"});
    replies_ = {{"k", "Warrior;Nyx;900 HP"},
                {"o", "Guard Captain;100 Health Percentage;3 Yard"},
                {"l", "Wolf;100 Health Percentage;7 Yard"}};
    auto e = combat::engage_target(worker_);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Wolf");
    EXPECT_EQ(e->yards, 7);
    EXPECT_FALSE(e->bound_ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"target 'Nyx' is a PLAYER \u2014 skipping"}));
    EXPECT_TRUE(combat::grind_active());
    EXPECT_TRUE(actions::nav_paused()) << "the patrol's walking holds still from here";
}

TEST_F(Engage, APlayerLineIsPassedOverBeforeItsHandlerHasMarkedThePlayer) {
    // The speech history holds a line before its handlers run: here no handler runs at all, so only
    // the line's own shape tells the player apart.
    struct {
        const char* line;
        const char* name;
    } cases[] = {{"Warrior;Nyx;800 HP", "Nyx"}, {" Night Ranger ;Old Tom; 999 hp ", "Old Tom"}};
    struct RestoreHandlers {
        std::vector<speech::SpeechHandler> saved = speech::handlers();
        ~RestoreHandlers() { speech::replace_handlers(saved); }
    } restore;
    speech::clear_handlers();
    for (const auto& c : cases) {
        combat::reset_player_names();
        replies_ = {{"k", c.line}, {"o", "Wolf;100 Health Percentage;7 Yard"}};
        lines_.clear();
        auto e = combat::engage_target(worker_);
        ASSERT_TRUE(e) << c.line;
        EXPECT_EQ(e->name, "Wolf") << c.line;
        EXPECT_EQ(lines(), (std::vector<std::string>{"target '" + std::string(c.name) + "' is a PLAYER \u2014 skipping"}));
        EXPECT_TRUE(combat::is_player_name(c.name)) << "recorded as the handler would";
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
    }
}

TEST_F(Engage, TheNavigateAndAttackLoopNeverSwingsAtAPlayerLine) {
    struct RestoreHandlers {
        std::vector<speech::SpeechHandler> saved = speech::handlers();
        ~RestoreHandlers() { speech::replace_handlers(saved); }
    } restore;
    speech::clear_handlers();  // no handler has marked the player yet
    set("nav_keys", "k|o");
    replies_ = {{"k", "Warrior;Nyx;800 HP"}, {"o", "Wolf;100 Health Percentage;7 Yard"}};
    swings_only_after_o();
    EXPECT_TRUE(combat::is_player_name("Nyx"));
}

// A service NPC answers the radar like a monster, and right after a respawn in the city vision may
// know nothing yet: its name alone keeps it from being a target, on the worker's keys and on the
// navigate-and-attack loop's. Ordinary monsters are taken as before.
TEST_F(Engage, AServiceNpcLineIsNeverTakenEvenWithoutVision) {
    seams_.install(combat::service_npc_name_hook(), [](std::string_view n) { return npc_atlas::is_service_name(n); });
    struct {
        const char* name;
        bool service;
    } cases[] = {
        {"Ansible Space-Time Storehouse", true}, {"Potion Merchant Magnus", true}, {"Grocer Sam", true},
        {"Shard Broker", true}, {"old PHARMACIST hanne", true}, {"Guild Storage Keeper", true},
        {"Quarry Mite", false}, {"Demonized Bog Rat", false}, {"Great Ape", false},
    };
    for (const auto& c : cases) {
        replies_ = {{"k", std::string(c.name) + ";100 Health Percentage;3 Yard"},
                    {"o", "Wolf;100 Health Percentage;7 Yard"}};
        lines_.clear();
        auto e = combat::engage_target(worker_);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->name, c.service ? "Wolf" : c.name);
        EXPECT_EQ(lines(), c.service ? std::vector<std::string>{"target '" + std::string(c.name) +
                                                               "' is a service NPC \u2014 skipping"}
                                     : std::vector<std::string>{});
        EXPECT_EQ(combat::is_ignored_target(c.name), c.service) << c.name;
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
    }
}

TEST_F(Engage, TheNavigateAndAttackLoopNeverSwingsAtAServiceNpc) {
    seams_.install(combat::service_npc_name_hook(), [](std::string_view n) { return npc_atlas::is_service_name(n); });
    set("nav_keys", "k|o");
    replies_ = {{"k", "Ansible Space-Time Storehouse;100 Health Percentage;3 Yard"},
                {"o", "Wolf;100 Health Percentage;7 Yard"}};
    swings_only_after_o();
}

TEST_F(Engage, TheTrackedBossIsReportedNotEngaged) {
    std::vector<std::string> sightings;
    seams_.install(combat::is_boss_hook(), [](std::string_view n) { return n == "Gorath"; });
    seams_.install(combat::boss_sighting_hook(),
                   [&](const std::string& src, const std::string& extra, std::optional<double> d) {
                       sightings.push_back(src + "|" + extra + "|" +
                                           (d ? std::to_string(static_cast<int>(*d)) : std::string("none")));
                   });
    replies_ = {{"k", "Gorath;100 Health Percentage;17 Yard"}, {"o", "Wolf;100 Health Percentage;4 Yard"}};
    auto e = combat::engage_target(worker_);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Wolf");
    EXPECT_EQ(sightings, (std::vector<std::string>{"combat target|17y|17"}));

    // A target line without a distance reports none, not 0.
    sightings.clear();
    replies_ = {{"k", "Gorath;100 Health Percentage"}, {"o", "Wolf;100 Health Percentage;4 Yard"}};
    ASSERT_TRUE(combat::engage_target(worker_));
    EXPECT_EQ(sightings, (std::vector<std::string>{"combat target|?y|none"}));
}

TEST_F(Engage, VisionBeyondTheRangeHoldsTheKeysBackAndUnknownVisionDoesNot) {
    set("combat_use_mob_vision", "true");
    replies_ = {{"k", "Wolf;100 Health Percentage;4 Yard"}};
    struct {
        std::optional<double> dist;
        const char* range;
        bool engaged;
    } cases[] = {{25.0, "", false}, {19.0, "", true}, {13.0, "12", false}, {std::nullopt, "", true}};
    for (const auto& c : cases) {
        set("combat_engage_range", c.range);
        seams_.install(actions::nearest_mob_dist_hook(), [d = c.dist] { return d; });
        clear_events();
        EXPECT_EQ(combat::engage_target(worker_).has_value(), c.engaged) << c.dist.value_or(-1) << " " << c.range;
        EXPECT_EQ(presses_of("k") > 0, c.engaged);
    }
}

// The radar lists monsters across the map; a ranged character's swings land only within its reach,
// so a line beyond the engage range goes to the next key, and so does one at its edge (whole yards
// spoken: "20 Yard" may be 20.4 tiles). A melee character waits to be walked closer instead, and a
// line without a distance is taken as heard.
TEST_F(Engage, ALineBeyondTheEngageRangeIsPassedOverForTheNextKey) {
    struct {
        const char* first;  // the line of the first key; the second key always gives a Wolf at 4 yards
        const char* range;
        const char* melee;
        std::optional<long long> engaged_yards;  // none: nothing engaged this cycle
    } cases[] = {
        {"Great Ape;100 Health Percentage;77 Yard", "", "false", 4},
        {"Quarry Mite;100 Health Percentage;21 Yard", "", "false", 4},
        {"Quarry Mite;100 Health Percentage;20 Yard", "", "false", 4},
        {"Quarry Mite;100 Health Percentage;19 Yard", "", "false", 19},
        {"Quarry Mite;100 Health Percentage;15 Yard", "12", "false", 4},
        {"Quarry Mite;100 Health Percentage;11 Yard", "12", "false", 11},
        {"Quarry Mite;100 HP", "", "false", 0},
        {"Quarry Mite;100 Health Percentage;9 Yard", "", "true", std::nullopt},  // the approach wait
    };
    for (const auto& c : cases) {
        set("combat_engage_range", c.range);
        set("enable_melee", c.melee);
        set("melee_approach_timeout", "30");
        replies_ = {{"k", c.first}, {"o", "Wolf;100 Health Percentage;4 Yard"}};
        clear_events();
        auto e = combat::engage_target(worker_);
        ASSERT_EQ(e.has_value(), c.engaged_yards.has_value()) << c.first;
        if (e) {
            EXPECT_EQ(e->yards, *c.engaged_yards) << c.first;
        }
        EXPECT_EQ(presses_of("o") > 0, c.engaged_yards == 4) << c.first;
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
    }
}

// The radar on "all" lists an NPC nearer than the monster. Mob vision decides with the system's own
// monster rule: an NPC carries millions of HP, a pet or a player a positive id.
class EngageWithVision : public Engage {
protected:
    void SetUp() override {
        Engage::SetUp();
        set("combat_use_mob_vision", "true");
        seams_.install(actions::nearest_mob_dist_hook(), [] { return std::optional<double>(3.0); });
        seams_.install(combat::hunt_scale_hook(), [] { return 1000.0; });
        seams_.install(navigation::snap_cached_hook(), [this](double, bool, std::string_view) { return snap_; });
        seams_.install(combat::class0_monsters_hook(), [](const wire::EntitySnapshot& snap) {
            std::vector<wire::OtherEntity> out;
            for (const auto* o : patrol::class0_monsters(snap.others)) out.push_back(*o);
            return out;
        });
        seams_.install(combat::attackable_monster_hook(), [](long long id, std::string_view name, long long hp) {
            return patrol::is_attackable_monster(id, name, hp);
        });
        snap_ = std::make_shared<wire::EntitySnapshot>();
        snap_->self = {100000, 100000};
        snap_->mobs = {{-7, 900, 104000, 100000, "Wolf"}, {55, 400, 101000, 100000, "Rex"}};
        snap_->others = {{-9, 0, 9000000, 101000, 100000, "Potion Merchant Magnus"},
                         {-11, 0, 700, 102000, 100000, "Boar"}};
    }
    std::shared_ptr<wire::EntitySnapshot> snap_;
};

TEST_F(EngageWithVision, ALineThatBindsToNoMonsterIsPassedOverForTheNext) {
    struct {
        const char* first;  // the line of the first key; the second key always gives the Wolf
        const char* engaged;
        bool bound;
    } cases[] = {
        {"Potion Merchant Magnus;9000000 HP;1 Yard", "Wolf", true},  // an NPC in the others list
        {"Rex;100 Health Percentage;1 Yard", "Wolf", true},           // a pet's positive id among the mobs
        {"Ghost;100 Health Percentage;1 Yard", "Wolf", true},         // nothing of that name in view
        {"Boar;100 Health Percentage;2 Yard", "Boar", true},          // a monster streamed as others
    };
    for (const auto& c : cases) {
        replies_ = {{"k", c.first}, {"o", "Wolf;100 Health Percentage;4 Yard"}};
        auto e = combat::engage_target(worker_);
        ASSERT_TRUE(e) << c.first;
        EXPECT_EQ(e->name, c.engaged) << c.first;
        EXPECT_EQ(e->bound_ok, c.bound) << c.first;
        EXPECT_EQ(combat::grind_eid(), std::string(c.engaged) == "Wolf" ? -7 : -11) << c.first;
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
    }
}

// A line in reach whose namesake stands beyond the default bind radius is a monster all the same,
// and one with a nearer namesake is bound to the one at the line's yards, which the swings reach.
TEST_F(EngageWithVision, AnInReachLineBindsTheNamesakeAtItsYards) {
    snap_->mobs.push_back({-8, 900, 115000, 100000, "Wolf"});
    snap_->mobs.push_back({-12, 400, 100000, 116000, "Quarry Mite"});
    struct {
        const char* line;
        long long eid;
    } cases[] = {{"Wolf;100 Health Percentage;15 Yard", -8},
                 {"Wolf;100 Health Percentage;4 Yard", -7},
                 {"Quarry Mite;100 Health Percentage;16 Yard", -12}};
    for (const auto& c : cases) {
        replies_ = {{"k", c.line}};
        auto e = combat::engage_target(worker_);
        ASSERT_TRUE(e) << c.line;
        EXPECT_TRUE(e->bound_ok) << c.line;
        EXPECT_EQ(combat::grind_eid(), c.eid) << c.line;
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
    }
    EXPECT_TRUE(lines().empty()) << lines().front();
}

TEST_F(EngageWithVision, LinesPassedOverInTurnAreEachLoggedOnceAGap) {
    replies_ = {{"k", "Potion Merchant Magnus;9000000 HP;1 Yard"},
                {"o", "Ghost;100 Health Percentage;2 Yard"},
                {";", "Great Ape;100 Health Percentage;77 Yard"}};
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(combat::engage_target(worker_));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "target 'Potion Merchant Magnus' is no attackable monster in view \u2014 skipping",
                           "target 'Ghost' is no attackable monster in view \u2014 skipping",
                           "target 'Great Ape' at 77y is not within the engage range of 20 \u2014 next key"}));
}

TEST_F(EngageWithVision, OnlyNoMonstersInViewIsNothingEngagedAndLoggedOnce) {
    replies_ = {{"k", "Potion Merchant Magnus;9000000 HP;1 Yard"}};
    const long long futile = worker_.futile_n;
    EXPECT_FALSE(combat::engage_target(worker_));
    EXPECT_FALSE(combat::engage_target(worker_));
    EXPECT_EQ(worker_.futile_n, futile) << "lines were heard: the radar is not silent";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "target 'Potion Merchant Magnus' is no attackable monster in view \u2014 skipping"}));
    EXPECT_FALSE(combat::grind_active());
}

TEST_F(EngageWithVision, UnknownVisionOrVisionOffFightsTheLineAsHeard) {
    replies_ = {{"k", "Potion Merchant Magnus;9000000 HP;1 Yard"}, {"o", "Wolf;100 Health Percentage;4 Yard"}};
    struct {
        const char* vision;
        bool snapshot;
        wire::WorldPos self;
    } cases[] = {
        {"true", false, {100000, 100000}},  // no snapshot to be had
        {"true", true, {0, 0}},             // the character's own position unknown
        {"false", true, {100000, 100000}},  // mob vision switched off
    };
    const auto full = snap_;
    for (const auto& c : cases) {
        set("combat_use_mob_vision", c.vision);
        snap_ = c.snapshot ? std::make_shared<wire::EntitySnapshot>(*full) : nullptr;
        if (snap_) snap_->self = c.self;
        auto e = combat::engage_target(worker_);
        ASSERT_TRUE(e) << c.vision << " " << c.snapshot;
        EXPECT_EQ(e->name, "Potion Merchant Magnus") << c.vision << " " << c.snapshot;
        EXPECT_FALSE(e->bound_ok);
        combat::combat_state().grind_active.store(false);
        actions::set_nav_paused(false);
    }
    EXPECT_TRUE(lines().empty());
}

// The radar is re-checked after twelve silent cycles; the user hears of it only when the re-check
// finds it wrong and cannot put it right (silence has other causes than the radar).
TEST_F(Engage, TwelveSilentCyclesRepairTheRadarOnce) {
    replies_ = {{"v", "enemies"}};
    for (int i = 0; i < 13; ++i) EXPECT_FALSE(combat::engage_target(worker_));
    EXPECT_EQ(presses_of("v"), 1);
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rfind("mobs are in engage range but 12 full target cycles heard NOTHING", 0), 0u);
    EXPECT_EQ(got[0].find("|spoken"), std::string::npos) << "the radar was right: nothing to say";
    EXPECT_EQ(got[1], "radar V mode re-verified: enemies");
}

TEST_F(Engage, ARadarThatWillNotGoToEnemiesIsSaid) {
    replies_ = {};
    for (int i = 0; i < 13; ++i) EXPECT_FALSE(combat::engage_target(worker_));
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].find("|spoken"), std::string::npos);
    EXPECT_EQ(got[1].rfind("could not verify enemies mode after a full V rotation", 0), 0u);
    EXPECT_NE(got[1].find("|spoken"), std::string::npos);
}

TEST_F(Engage, TheRandomWalkStaysInsideItsBox) {
    std::mutex m;
    std::vector<TilePos> walks;
    seams_.install(navigation::goposition_hook(), [&](int x, int y, std::optional<double>, double) {
        std::lock_guard g(m);
        walks.push_back({x, y});
        return true;
    });
    combat::set_movement_bounds(200, 100, 100, 200);  // ends in either order
    combat::start_random_going(0.0);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard g(m);
        return walks.size() >= 50;
    }));
    combat::stop_random_going();
    EXPECT_TRUE(eventually([] {
        for (const std::string& n : threads::live_names())
            if (n == "corvel-random-going") return false;
        return true;
    }));
    std::lock_guard g(m);
    for (const TilePos& t : walks) {
        EXPECT_TRUE(t.x >= 100 && t.x <= 200 && t.y >= 100 && t.y <= 200) << t.x << "," << t.y;
    }
}

TEST_F(Engage, TheEscapeChainPressesAtOnceAndACancelledTimerNeverFires) {
    shared_state::pause_background.set();
    combat::enable_key_esc(0.05);
    EXPECT_EQ(presses_of("esc"), 0) << "not while a menu flow owns the game";
    shared_state::pause_background.clear();
    EXPECT_TRUE(eventually([&] { return presses_of("esc") >= 2; })) << "the chain goes on through the pause";
    combat::disable_key_esc();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a tick already running may still press
    const long long after = presses_of("esc");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(presses_of("esc"), after);
}

}  // namespace
}  // namespace corvel::testing
