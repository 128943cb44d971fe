// The farm patrol loop end to end on a manual clock: the map guards and the off-map stop, a game
// recovery's polling, the idle stop after legs, the loop floor and the short-leg pause, the stop
// condition's three ways, the restock hook, the dismount after a leg, and the clean-up on every way
// out. The walk, the map name, the position and the neighbours are scripted; the loop's sleeps move
// the manual clock instead of waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../navigation/nav_fixture.h"
#include "combat/state.h"
#include "actions/fusion.h"
#include "actions/session_state.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/errors.h"
#include "config/config.h"
#include "patrol/camp_hooks.h"
#include "patrol/elite_ground.h"
#include "patrol/farm_patrol.h"
#include "patrol/relocate_hooks.h"
#include "patrol/vision_zones.h"
#include "patrol/neighbours.h"
#include "patrol/state.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "wall_recorder/wall_recorder.h"
#include "navigation/goposition.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {
namespace {

namespace pt = corvel::patrol;
namespace nb = corvel::patrol::neighbours;

constexpr const char* FARM = "Reed Marsh";

class FarmPatrolLoop : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        wall_recorder::detail::reset_for_tests();
        combat::combat_state().last_kill_time.store(0.0);  // no kill from an earlier test
        t0 = clock::monotonic();
        seams_.install(clock::sleep_hook(), [this](double s) {
            slept.push_back(s);
            clock_->advance(s);
        });
        seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double timeout) {
            ++legs;
            return walk ? walk(x, y, timeout) : true;
        });
        seams_.install(actions::set_fusion_beast_hook(), [this](bool m) {
            mounts.push_back(m);
            return !m;
        });
        seams_.install(nb::note_restock_trip_hook(), [this](bool a) { brackets.push_back(a); });
        seams_.install(nb::set_result_hook(), [this](std::string_view r) { results.emplace_back(r); });
        seams_.install(shared_state::stop_run_hook(), [this] { ++stops; });
        // The world already has the keyboard: the patrol's start-up probe answers at once.
        seams_.install(actions::ensure_in_the_world_hook(), [](std::string_view, int) { return true; });
        shared_state::set_current_map(FARM);
        place(50, 50);
    }

    void TearDown() override {
        wall_recorder::detail::reset_for_tests();
        place(0, 0);
        NavTest::TearDown();
    }

    static void place(int x, int y) {
        shared_state::position().x = x;
        shared_state::position().y = y;
    }

    double elapsed() const { return clock::monotonic() - t0; }

    // The arguments of a call that ends by its stop condition once `end` says so (counting its calls).
    pt::FarmPatrolArgs args_ending(std::function<bool(int call)> end) {
        stop_checks = 0;
        pt::FarmPatrolArgs a;
        a.region = FARM;
        a.patrol_points = std::vector<TilePos>{{60, 60}};  // one waypoint a pass, never a drought skip
        a.stop_when = [this, end] {
            ++stop_checks;
            stop_when_armed.push_back(static_cast<bool>(active_stop_when()));
            return end(stop_checks);
        };
        return a;
    }

    static std::function<bool()> active_stop_when() {
        auto& s = pt::internal::state();
        std::lock_guard g(s.stop_when_mu);
        return s.active_stop_when;
    }

    bool log_has(const std::string& line) {
        const auto lines = file_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    bool spoken(const std::string& text) {
        const auto said = speech_->spoken();
        return std::find(said.begin(), said.end(), text) != said.end();
    }

    // Runs the call; the exit's message when it ends by ScriptExit.
    std::optional<std::string> run_to_exit(pt::FarmPatrolArgs a) {
        try {
            result = pt::farm_patrol(std::move(a));
        } catch (const ScriptExit& e) {
            return e.message;
        }
        return std::nullopt;
    }

    double t0 = 0;
    std::vector<double> slept;
    std::function<bool(int, int, double)> walk;
    int legs = 0;
    std::vector<bool> mounts, brackets;
    std::vector<std::string> results;
    int stops = 0;
    int stop_checks = 0;
    std::vector<bool> stop_when_armed;
    std::string result;
    std::size_t log_lines_before_ = 0;
};

TEST_F(FarmPatrolLoop, OffTheMapItStopsTheBotAfterTheWatchdogTime) {
    struct Case {
        pt::Minutes wd;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{0.1, false}, "Off the map with no progress for 0.1 minutes -- stopping bot."},
        {{1.5, false}, "Off the map with no progress for 1.5 minutes -- stopping bot."},
        {{20, true}, "Off the map with no progress for 20 minutes -- stopping bot."},
    };
    for (const auto& c : cases) {
        t0 = clock::monotonic();
        stops = 0;
        shared_state::set_current_map("Brightwater");
        auto a = args_ending([](int) { return false; });
        a.watchdog_min = c.wd;
        const auto exit = run_to_exit(std::move(a));
        ASSERT_TRUE(exit.has_value()) << c.text;
        EXPECT_EQ(*exit, c.text);
        EXPECT_TRUE(spoken(c.text)) << c.text;
        EXPECT_EQ(stops, 1) << c.text;
        // One second a turn until the idle time is over the watchdog time.
        EXPECT_GT(elapsed(), c.wd.value * 60 - 1e-6) << c.text;
        EXPECT_LE(elapsed(), c.wd.value * 60 + 1.0 + 1e-6) << c.text;
        EXPECT_EQ(legs, 0) << "nothing is walked off the farm map";
        EXPECT_FALSE(active_stop_when()) << "withdrawn on the way out";
        EXPECT_TRUE(std::all_of(stop_when_armed.begin(), stop_when_armed.end(), [](bool b) { return b; }));
    }
}

TEST_F(FarmPatrolLoop, MapGuardAtTheHeadOfATurn) {
    enum class WayBack { none, fails, reports_success, brings_back };
    struct Case {
        const char* name;
        const char* map;
        WayBack way;
        bool stops;
        std::vector<bool> mounts;  // the set-up's dismount, then the guard's
        std::vector<bool> brackets;
    };
    const std::vector<Case> cases = {
        {"no map name heard yet counts as off the map", "", WayBack::fails, true, {false}, {}},
        {"without a way back it waits, then stops", "Brightwater", WayBack::none, true, {false}, {}},
        {"a way back that reports success keeps the idle clock at now", "Brightwater", WayBack::reports_success, false,
         {false}, {}},
        {"back on the map counts even when the way back says false", "Brightwater", WayBack::brings_back, false,
         {false, false}, {false}},
    };
    for (const auto& c : cases) {
        t0 = clock::monotonic();
        stops = 0;
        legs = 0;
        mounts.clear();
        brackets.clear();
        shared_state::set_current_map(c.map);
        int asked = 0;
        // The stop condition ends the cases that never stop, well past the watchdog time.
        auto a = args_ending([this](int) { return elapsed() > 100; });
        a.watchdog_min = pt::Minutes{0.1, false};
        a.region = "REED marsh";
        if (c.way != WayBack::none)
            a.on_off_map = [this, &asked, way = c.way] {
                ++asked;
                clock_->advance(10);  // the walk back takes its time
                if (way == WayBack::brings_back) {
                    shared_state::set_current_map("Reed Marsh 2");
                    return false;
                }
                return way == WayBack::reports_success;
            };
        const auto exit = run_to_exit(std::move(a));
        EXPECT_EQ(exit.has_value(), c.stops) << c.name;
        EXPECT_EQ(stops, c.stops ? 1 : 0) << c.name;
        if (c.way != WayBack::none) {
            EXPECT_GE(asked, 1) << c.name;
        }
        if (c.way == WayBack::brings_back) {
            EXPECT_EQ(asked, 1) << c.name << ": back on the map, nothing more to ask";
            EXPECT_GE(legs, 1) << c.name;
            // Leg chores close the bracket again; the guard's own close comes first.
            ASSERT_FALSE(brackets.empty()) << c.name;
            EXPECT_FALSE(brackets.front()) << c.name;
            EXPECT_EQ(std::vector<bool>(mounts.begin(), mounts.begin() + 2), c.mounts) << c.name;
        } else {
            EXPECT_EQ(mounts, c.mounts) << c.name;
            EXPECT_EQ(brackets, c.brackets) << c.name;
            EXPECT_EQ(legs, 0) << c.name;
        }
    }
}

TEST_F(FarmPatrolLoop, ARespawnInTheCityWhileALegWaitsOutTheRecoveryWalksNoFarmWaypointThere) {
    // The second stop check is the leg's, just before it waits out a death recovery; the respawn puts
    // the character in the city meanwhile.
    auto a = args_ending([](int call) {
        if (call == 2) shared_state::set_current_map("Brightwater");
        return call > 2;
    });
    std::vector<std::string> walked_on;
    walk = [&](int, int, double) {
        walked_on.push_back(shared_state::current_map());
        return true;
    };
    EXPECT_FALSE(run_to_exit(std::move(a)).has_value());
    EXPECT_EQ(result, "stop_when");
    EXPECT_EQ(walked_on, std::vector<std::string>{}) << "a farm waypoint walked on another map";
}

TEST_F(FarmPatrolLoop, RelaunchOnDeclinesTheOffMapStop) {
    seams_.install(shared_state::restart_enabled_hook(), [] { return true; });
    shared_state::set_current_map("Brightwater");
    auto a = args_ending([this](int) { return elapsed() > 60; });
    a.watchdog_min = pt::Minutes{0.1, false};
    EXPECT_FALSE(run_to_exit(std::move(a)).has_value());
    EXPECT_EQ(result, "stop_when");
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(spoken("Off the map with no progress for 0.1 minutes -- stopping bot."));
}

TEST_F(FarmPatrolLoop, AGameRecoveryPollsAndHoldsTheIdleClock) {
    int asked = 0;
    seams_.install(shared_state::game_recovering_hook(), [&] { return ++asked <= 10; });
    shared_state::set_current_map("Brightwater");
    auto a = args_ending([](int) { return false; });
    a.watchdog_min = pt::Minutes{0.1, false};
    const auto exit = run_to_exit(std::move(a));
    ASSERT_TRUE(exit.has_value());
    // Ten 1 s polls, then the off-map stop 6 s after the last of them at the earliest.
    EXPECT_GT(elapsed(), 16 - 1e-6);
    EXPECT_LE(elapsed(), 17 + 1e-6);
    EXPECT_EQ(stops, 1);
}

TEST_F(FarmPatrolLoop, IdleStopAfterLegsWithoutProgress) {
    struct Case {
        const char* name;
        bool arrives;
        int step;  // tiles moved east by each leg
        bool stops;
    };
    const std::vector<Case> cases = {
        {"refused legs that neither kill nor move", false, 0, true},
        {"moving exactly the minimum is no progress", false, 5, true},
        {"moving one tile more is progress", false, 6, false},
        {"a leg that arrives always counts", true, 0, false},
    };
    for (const auto& c : cases) {
        t0 = clock::monotonic();
        stops = 0;
        place(50, 50);
        walk = [this, c](int, int, double) {
            clock_->advance(5);
            place(shared_state::position().x + c.step, 50);
            return c.arrives;
        };
        auto a = args_ending([this](int) { return elapsed() > 60; });
        a.watchdog_min = pt::Minutes{0.1, false};
        const auto exit = run_to_exit(std::move(a));
        EXPECT_EQ(exit.has_value(), c.stops) << c.name;
        if (c.stops) {
            EXPECT_EQ(*exit, "No kills or movement for 0.1 minutes -- stopping bot.") << c.name;
            EXPECT_TRUE(spoken(*exit)) << c.name;
            EXPECT_NEAR(elapsed(), 10, 1e-6) << c.name << ": the second leg ends past 6 s";
        }
        EXPECT_EQ(stops, c.stops ? 1 : 0) << c.name;
    }
}

TEST_F(FarmPatrolLoop, LoopFloorSleepsTheRestOfTheTurnButNeverOnTheFirst) {
    walk = [this](int, int, double) {
        clock_->advance(0.01);
        return true;
    };
    // Calls: the head of each turn and the check before its one leg; the fourth turn's head ends it.
    auto a = args_ending([](int call) { return call == 7; });
    EXPECT_EQ(pt::farm_patrol(std::move(a)), "stop_when");
    ASSERT_EQ(slept.size(), 2u) << "turns two and three sleep; the first never does";
    for (double s : slept) EXPECT_NEAR(s, 0.04, 1e-9);
}

TEST_F(FarmPatrolLoop, ShortLegPause) {
    struct Case {
        const char* name;
        bool arrives;
        double takes;
        bool pauses;
    };
    const std::vector<Case> cases = {
        {"refused at once", false, 0.0, true},
        {"refused after 0.3 s", false, 0.3, false},
        {"arrived at once", true, 0.0, false},
    };
    for (const auto& c : cases) {
        slept.clear();
        stop_checks = 0;
        walk = [this, c](int, int, double) {
            clock_->advance(c.takes);
            return c.arrives;
        };
        auto a = args_ending([](int call) { return call == 3; });  // the second turn's head
        EXPECT_EQ(pt::farm_patrol(std::move(a)), "stop_when") << c.name;
        EXPECT_NEAR(std::accumulate(slept.begin(), slept.end(), 0.0), c.pauses ? 0.25 : 0.0, 1e-9) << c.name;
    }
}

TEST_F(FarmPatrolLoop, StopConditionEndsTheCall) {
    struct Case {
        const char* name;
        std::function<bool(int)> end;
        const char* line;
        std::vector<std::string> results;
        int legs;
    };
    const std::vector<Case> cases = {
        {"at the head of a turn", [](int call) { return call == 1; },
         "[patrol]  stop_when condition met \u2014 returning control to the script",
         {"the script's stop condition was met"}, 0},
        {"before a leg", [](int call) { return call == 2; },
         "[patrol]  stop_when condition met mid-sweep \u2014 returning control to the script", {}, 0},
        {"a raising condition counts as false", [](int call) -> bool {
             if (call == 1) throw ValueError("no boss list");
             return call == 3;
         },
         "[patrol]  stop_when condition met \u2014 returning control to the script",
         {"the script's stop condition was met"}, 1},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(log_path(), ec);
        logger::reset();
        stop_checks = 0;
        legs = 0;
        results.clear();
        stop_when_armed.clear();
        EXPECT_EQ(pt::farm_patrol(args_ending(c.end)), "stop_when") << c.name;
        EXPECT_TRUE(log_has(c.line)) << c.name;
        EXPECT_EQ(results, c.results) << c.name;
        EXPECT_EQ(legs, c.legs) << c.name;
        EXPECT_FALSE(active_stop_when()) << c.name << ": withdrawn on the way out";
        EXPECT_EQ(stop_when_armed, std::vector<bool>(stop_checks, true)) << c.name << ": armed while the call runs";
    }
}

TEST_F(FarmPatrolLoop, RestockStepRunsEveryFiveSecondsAndItsCrashIsReported) {
    int restocks = 0;
    walk = [this](int, int, double) {
        clock_->advance(2);
        return true;
    };
    auto a = args_ending([this](int) { return elapsed() > 11; });  // six legs of 2 s
    a.on_restock = [&] {
        ++restocks;
        throw ValueError("no potions on the shelf");
    };
    EXPECT_EQ(pt::farm_patrol(std::move(a)), "stop_when");
    EXPECT_EQ(legs, 6) << "the farming went on";
    EXPECT_EQ(restocks, 2) << "after the first leg (2 s), then not before 5 s later: the fourth (8 s)";
    EXPECT_TRUE(spoken("The restock crashed. I will keep farming."));
    const auto lines = file_lines();
    const auto crash = std::find(lines.begin(), lines.end(),
                                 "[restock]  the restock trip CRASHED \u2014 carrying on farming without it:");
    ASSERT_NE(crash, lines.end());
    // The traceback follows on the next lines, ending with the error itself.
    const auto tb_end = std::min(lines.end(), crash + 4);
    EXPECT_TRUE(std::any_of(crash + 1, tb_end, [](const std::string& l) {
        return l.find("ValueError: no potions on the shelf") != std::string::npos;
    })) << "the traceback follows";
}

TEST_F(FarmPatrolLoop, RestockStepsExitEndsTheCall) {
    auto a = args_ending([](int) { return false; });
    a.on_restock = [] { throw ScriptExit{"Restock told the bot to stop.", 1}; };
    const auto exit = run_to_exit(std::move(a));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, "Restock told the bot to stop.");
    EXPECT_EQ(legs, 1);
    EXPECT_FALSE(active_stop_when());
}

TEST_F(FarmPatrolLoop, DismountAfterALegOnlyWithANamedBeastBelievedUp) {
    struct Case {
        const char* name;
        bool mounted;
        const char* beast;
        std::vector<bool> mounts;
    };
    const std::vector<Case> cases = {
        {"mounted with a named beast", true, "Ember Drake", {false, false}},
        {"a blank name", true, "  ", {false}},
        {"not mounted", false, "Ember Drake", {false}},
    };
    for (const auto& c : cases) {
        mounts.clear();
        brackets.clear();
        config::set("fusion_beast_name", std::string(c.beast));
        auto up = corvel::actions::fb_mounted_hook().install([m = c.mounted] { return m; });
        auto a = args_ending([](int call) { return call == 3; });  // one leg
        EXPECT_EQ(pt::farm_patrol(std::move(a)), "stop_when") << c.name;
        EXPECT_EQ(mounts, c.mounts) << c.name << ": the set-up's dismount, then the leg's";
        EXPECT_EQ(brackets, std::vector<bool>{false}) << c.name << ": the leg closes the restock bracket";
    }
}

TEST_F(FarmPatrolLoop, SetUpTurnsCampModeOffForTheFixedCircuitAndForElite) {
    struct Case {
        const char* name;
        pt::CampArg camp;
        bool circuit;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a circuit wins over a camp", std::string("auto"), true,
         {"[patrol]  patrol_points is authoritative \u2014 camp mode disabled for this run"}},
        {"elite on a map that declares none", std::string("elite"), false,
         {"[patrol]  Reed Marsh declares no elite ground of its own \u2014 plain sweep"}},
        {"no camp, no line", std::monostate{}, true, {}},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(log_path(), ec);
        logger::reset();
        auto a = args_ending([](int call) { return call == 1; });
        a.camp = c.camp;
        if (!c.circuit) a.patrol_points.reset();
        EXPECT_EQ(pt::farm_patrol(std::move(a)), "stop_when") << c.name;
        std::vector<std::string> camp_lines;
        for (const auto& l : file_lines())
            if (l.find("camp mode") != std::string::npos || l.find("elite ground") != std::string::npos)
                camp_lines.push_back(l);
        EXPECT_EQ(camp_lines, c.lines) << c.name;
    }
}

TEST_F(FarmPatrolLoop, AnAbortEndsTheCallAndWithdrawsTheStopCondition) {
    int pumps = 0;
    auto abort = shared_state::abort_pump_hook().install([&] {
        if (++pumps == 4) throw ScriptExit{"Script aborted by user.", 1};
    });
    const auto exit = run_to_exit(args_ending([](int) { return false; }));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, "Script aborted by user.");
    EXPECT_FALSE(active_stop_when());
}

// A death recovery that ends the run (a respawn that never took) wakes the patrol waiting it out with
// the run stopped: the call ends there, and the user, who just heard "Bot stopped.", hears no "Back on
// the farm." of a character still lying dead on the farm map.
TEST_F(FarmPatrolLoop, ARecoveryThatStoppedTheRunEndsTheCallWithoutSayingBackOnTheFarm) {
    const auto saved = actions::auto_resurrect_event();
    auto evt = std::make_shared<actions::ResurrectEvent>();  // cleared: a recovery runs
    actions::publish_auto_resurrect_event(evt);
    bool waiting = false, stopped = false;
    auto pump = shared_state::abort_pump_hook().install([&] {
        if (stopped) throw ScriptExit{"Script aborted by user.", 1};
        if (!waiting) return;
        stopped = true;        // the recovery stops the run, then releases its waiters
        evt->event.set();
    });
    const auto exit = run_to_exit(args_ending([&](int) {
        waiting = true;        // the turn's stop check comes just before it waits out the recovery
        return false;
    }));
    actions::publish_auto_resurrect_event(saved);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, "Script aborted by user.");
    EXPECT_FALSE(spoken("Back on the farm."));
    EXPECT_EQ(legs, 0) << "a leg walked after the run was stopped";
}

// The region word "Quarry" names the map "Old Quarry": every service the call keys by name hears the
// map's own name, the name its files and the combat worker's kills use.
TEST_F(FarmPatrolLoop, EveryKeyedServiceUsesTheFarmMapsOwnName) {
    write("index.json", R"({"by_name": {"old quarry": 102}, "by_id": {}})");
    write("spawn_zones.json", R"({"102": [{"type": "elite", "x1": 70, "x2": 80, "y1": 70, "y2": 80}]})");
    nav::detail::reset_map_tables_for_tests();  // the index as just written
    std::vector<std::string> heat_asked, due_asked, camp_asked;
    seams_.install(pt::relocate_heat_hook(), [&](std::string_view r) {
        heat_asked.emplace_back(r);
        return pt::HotspotMap{};
    });
    seams_.install(pt::due_points_hook(), [&](std::string_view r, double) {
        due_asked.emplace_back(r);
        return std::vector<pt::DueSpawn>{};
    });
    seams_.install(pt::best_camp_hook(), [&](const std::string& r, long long, const std::vector<std::string>&) {
        camp_asked.push_back(r);
        return std::optional<pt::CampSite>{};
    });
    auto asked_only_the_map = [](const std::vector<std::string>& asked) {
        return !asked.empty() &&
               std::all_of(asked.begin(), asked.end(), [](const std::string& r) { return r == "Old Quarry"; });
    };
    struct Case {
        const char* service;
        std::function<void(pt::FarmPatrolArgs&)> arrange;
        std::function<bool()> keyed_by_the_map;
    };
    const std::vector<Case> cases = {
        {"wall learning",
         [this](pt::FarmPatrolArgs&) {
             walk = [](int x, int y, double) {
                 place(x, y);
                 wall_recorder::record_walkable(x, y);  // the walker's confirmed tile
                 return true;
             };
         },
         [] {
             return wall_recorder::detail::region() == std::optional<std::string>("Old Quarry") &&
                    !wall_recorder::walkable_tiles("Old Quarry").empty();
         }},
        {"spawn zones and elite ground",
         [](pt::FarmPatrolArgs& a) {
             a.patrol_points.reset();  // a fixed circuit would turn the elite lead off
             a.camp = std::string("elite");
         },
         [] { return pt::elite_preference("Old Quarry").has_value(); }},
        {"heat map", [](pt::FarmPatrolArgs& a) { a.patrol_points.reset(); },
         [&] { return asked_only_the_map(heat_asked); }},
        {"spawn clock: due points",
         [](pt::FarmPatrolArgs& a) {
             a.patrol_points.reset();
             config::set("respawn_prediction", std::string("true"));
         },
         [&] { return asked_only_the_map(due_asked); }},
        {"spawn clock: camp site",
         [](pt::FarmPatrolArgs& a) {
             a.patrol_points.reset();
             a.camp = std::string("auto");
         },
         [&] { return asked_only_the_map(camp_asked); }},
    };
    for (const auto& c : cases) {
        wall_recorder::detail::reset_for_tests();
        pt::detail::reset_spawn_zones_for_tests();
        heat_asked.clear();
        due_asked.clear();
        camp_asked.clear();
        walk = nullptr;
        log_lines_before_ = file_lines().size();
        shared_state::set_current_map("Old Quarry");
        place(50, 50);
        auto a = args_ending([](int n) { return n > 3; });
        a.region = "Quarry";
        c.arrange(a);
        EXPECT_FALSE(run_to_exit(std::move(a)).has_value()) << c.service;
        EXPECT_TRUE(c.keyed_by_the_map()) << c.service;
        const auto lines = file_lines();
        EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(log_lines_before_), lines.end(),
                                [](const std::string& l) {
                                    return l.find("region 'Quarry' is the map 'Old Quarry'") != std::string::npos;
                                }),
                  1)
            << c.service;
        config::set("respawn_prediction", std::string("false"));
    }
}

// On a fresh root nothing is learned: the box must still span a sweep step, or the route is a line.
TEST_F(FarmPatrolLoop, ABoxNarrowerThanASweepStepIsWidenedAroundTheCharacterWithinTheMap) {
    write("index.json", R"({"by_name": {"reed marsh": 101}, "by_id": {}})");
    write("map_sizes.json", R"({"101": [200, 70]})");
    nav::detail::reset_map_tables_for_tests();
    std::vector<TilePos> asked;
    walk = [&](int x, int y, double) {
        asked.push_back({x, y});
        return true;
    };
    place(50, 60);
    auto a = args_ending([](int n) { return n > 12; });
    a.patrol_points.reset();
    a.sweep_step = 20;
    EXPECT_FALSE(run_to_exit(std::move(a)).has_value());
    ASSERT_FALSE(asked.empty());
    const auto [min_x, max_x] = std::minmax_element(asked.begin(), asked.end(), [](TilePos p, TilePos q) { return p.x < q.x; });
    const auto [min_y, max_y] = std::minmax_element(asked.begin(), asked.end(), [](TilePos p, TilePos q) { return p.y < q.y; });
    EXPECT_GT(max_x->x - min_x->x, 0) << "the route collapsed to a line across x";
    EXPECT_GT(max_y->y - min_y->y, 0) << "the route collapsed to a line across y";
    EXPECT_LE(max_y->y, 69) << "the route left the map";
}

}  // namespace
}  // namespace corvel::testing
