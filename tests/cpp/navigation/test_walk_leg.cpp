// The walking leg against a simulated character: every held direction key moves it one tile per poll
// unless the tile is refused. Steering (major axis, the diagonal pair, the wall turn), arrival
// tolerance, the watchdog and walk-pause budgets, and the keys let go on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "navigation/position_reads.h"
#include "navigation/walk_check.h"
#include "navigation/walk_freeze.h"
#include "navigation/walk_leg.h"
#include "navigation/walk_state.h"
#include "navigation/wall_files.h"
#include "navigation/wall_queries.h"
#include "position_fixture.h"
#include "shared_state/abort_pump.h"

namespace corvel::testing {

class LegTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        nav::detail::reset_freeze_window();
        nav::reset_walk_check();
        seams_.install(keyboard::keydown_hook(), [this](const std::string& k) {
            events_.push_back("down " + k);
            held_keys_.insert(k);
            most_held_ = std::max(most_held_, held_keys_.size());
        });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) {
            events_.push_back("up " + k);
            held_keys_.erase(k);
        });
        seams_.install(nav::record_walkable_hook(), [this](int x, int y) { walked_.push_back({x, y}); });
        seams_.install(nav::leg_crossing_hook(), [this](const std::string& a, const std::string& b, TilePos t) {
            crossings_.push_back(a + "->" + b + " at " + std::to_string(t.x) + "," + std::to_string(t.y));
        });
        memory_ = [this](const std::optional<std::string>&) -> std::optional<TilePos> { return at_; };
        sleep_ = [this](double s) {
            clock_->advance(s);
            if (s >= nav::POLL_INTERVAL) walk_one_poll();
        };
        place(at_.x, at_.y);
    }
    void TearDown() override {
        nav::detail::reset_freeze_window();
        nav::reset_walk_check();
        PositionTest::TearDown();
    }

    void walk_one_poll() {
        if (on_poll_) on_poll_();
        for (const std::string& k : held_keys_) {
            const TilePos s = nav::key_step(k);
            const TilePos next{at_.x + s.x, at_.y + s.y};
            if (!refused_.count({next.x, next.y})) at_ = next;
        }
    }

    void start_at(int x, int y) {
        at_ = {x, y};
        place(x, y);
    }

    std::vector<std::string> downs() const {
        std::vector<std::string> out;
        for (const auto& e : events_)
            if (e.rfind("down ", 0) == 0) out.push_back(e.substr(5));
        return out;
    }
    bool printed(const std::string& part) { return console_.text().find(part) != std::string::npos; }

    TilePos at_{10, 20};
    std::set<std::string> held_keys_;
    std::set<std::pair<int, int>> refused_;
    std::vector<TilePos> walked_;
    std::vector<std::string> crossings_;
    std::function<void()> on_poll_;
    std::size_t most_held_ = 0;
};

TEST_F(LegTest, TheFirstKeysFollowTheMajorAxisAndPairForADiagonal) {
    struct Case {
        TilePos goal;
        const char* diagonal_walk;
        std::vector<std::string> first_keys;
    } cases[] = {
        {{14, 16}, "true", {"d", "w"}},   // dx = 4, dy = -4: the tie goes to x
        {{8, 25}, "true", {"s", "a"}},    // dx = -2, dy = 5
        {{10, 17}, "true", {"w"}},        // one axis: one key whatever the setting
        {{14, 16}, "false", {"d"}},       // no pairs at all
    };
    for (const auto& c : cases) {
        start_at(10, 20);
        events_.clear();
        most_held_ = 0;
        config::set("diagonal_walk", std::string(c.diagonal_walk));
        nav::walk_straight(c.goal.x, c.goal.y, std::nullopt, 30.0);
        const auto d = downs();
        ASSERT_GE(d.size(), c.first_keys.size());
        EXPECT_EQ(std::vector<std::string>(d.begin(), d.begin() + static_cast<long>(c.first_keys.size())), c.first_keys)
            << c.goal.x << "," << c.goal.y;
        if (std::string(c.diagonal_walk) == "false") {
            EXPECT_EQ(most_held_, 1u) << "no turn holds two keys";
        }
        EXPECT_TRUE(held_keys_.empty());
        EXPECT_TRUE(printed("[nav] arrived at (" + std::to_string(c.goal.x) + "," + std::to_string(c.goal.y) + ")"));
    }
}

TEST_F(LegTest, NoPairIsHeldWhereALateSideKeyUpWouldStepOntoAGate) {
    // From (10,20) to (20,21): one step down and ten right. A gate row at y 22 under the first steps
    // is where the down key, let up a poll late, would carry the character.
    struct Case {
        std::vector<TilePos> gate;
        int pair_from_x;   // where the down key first joins the right key
    } cases[] = {
        {{}, 10},
        {{{11, 22}, {12, 22}, {13, 22}}, 14},   // under the diagonal tile and the next two
        {{{12, 22}}, 13},                       // two steps along
        {{{16, 22}, {17, 22}}, 10},             // far enough along not to matter
    };
    for (const auto& c : cases) {
        start_at(10, 20);
        avoid_ = c.gate;
        std::optional<int> paired_at;
        on_poll_ = [&] {
            if (!paired_at && held_keys_.count("s")) paired_at = at_.x;
        };
        nav::walk_straight(20, 21, std::nullopt, 30.0);
        EXPECT_EQ(paired_at, c.pair_from_x) << c.gate.size() << " gate tiles";
        EXPECT_TRUE(printed("[nav] arrived at (20,21)"));
        EXPECT_TRUE(held_keys_.empty());
    }
}

TEST_F(LegTest, NoPairCutsTheCornerOfAnArmedZone) {
    // From (10,20) to (20,21) with an armed zone under the first steps of the down key: the pair waits
    // until neither the diagonal tile nor a late down key-up lands in it. A zone the leg starts in is
    // the walk's to leave and keeps no pair back.
    struct Case {
        std::vector<nav::TileRect> zones;
        int pair_from_x;
    } cases[] = {
        {{}, 10},
        {{{11, 13, 21, 23}}, 14},
        {{{9, 13, 19, 23}}, 10},
    };
    for (const auto& c : cases) {
        start_at(10, 20);
        hazards_ = c.zones;
        std::optional<int> paired_at;
        on_poll_ = [&] {
            if (!paired_at && held_keys_.count("s")) paired_at = at_.x;
        };
        nav::walk_straight(20, 21, std::nullopt, 30.0);
        EXPECT_EQ(paired_at, c.pair_from_x) << c.zones.size() << " zones";
        EXPECT_TRUE(printed("[nav] arrived at (20,21)"));
        EXPECT_TRUE(held_keys_.empty());
    }
}

// The leg keeps out of the armed zones its straight way was planned clear of: a diagonal that would
// leave the way on crossing one is not taken, and a leg that starts beside its planned start, where the
// way on from there cuts into a zone, first steps onto the start. A leg planned across a zone crosses it.
TEST_F(LegTest, ALegKeepsOutOfTheZonesItsWayWasPlannedClearOf) {
    struct Case {
        const char* name;
        TilePos start;
        TilePos goal;
        std::optional<TilePos> planned_from;
        nav::TileRect zone;
        bool enters;
    } cases[] = {
        {"diagonals toward the goal's column would lead the up key into the zone", {51, 51}, {55, 24}, std::nullopt,
         {53, 61, 43, 47}, false},
        {"a start a tile beside the planned one, on the zone's last row", {52, 60}, {27, 57}, TilePos{52, 61},
         {46, 50, 52, 60}, false},
        {"a leg planned across the zone walks through it", {55, 55}, {40, 55}, std::nullopt, {46, 50, 52, 60}, true},
    };
    for (const auto& c : cases) {
        start_at(c.start.x, c.start.y);
        hazards_ = {c.zone};
        std::vector<TilePos> stood;
        on_poll_ = [&] { stood.push_back(at_); };
        nav::walk_straight(c.goal.x, c.goal.y, std::nullopt, 60.0, nav::DEFAULT_REROUTE_BUDGET, nullptr, c.planned_from);
        stood.push_back(at_);
        const bool entered = std::any_of(stood.begin(), stood.end(), [&](TilePos t) { return c.zone.contains(t.x, t.y); });
        EXPECT_EQ(entered, c.enters) << c.name;
        EXPECT_TRUE(printed("[nav] arrived at (" + std::to_string(c.goal.x) + "," + std::to_string(c.goal.y) + ")"))
            << c.name;
        EXPECT_TRUE(held_keys_.empty()) << c.name;
    }
}

TEST_F(LegTest, InsideAnExitStripNoPairIsHeldWhereALateSideKeyUpWouldStepOntoItsGate) {
    // Just across a gate: the character stands inside the exit strip (x 6-12, y 16-24), which the
    // leg ignores until it is clear of it, beside the gate back (x 7-8, y 18-22). From (10,20) to
    // (9,30): one step left and ten down, where the left key, let up a poll late, lands on x 8.
    std::vector<TilePos> strip;
    for (int x = 6; x <= 12; ++x)
        for (int y = 16; y <= 24; ++y) strip.push_back({x, y});
    auto rect = [](int x1, int x2, int y1, int y2) {
        std::vector<TilePos> out;
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y) out.push_back({x, y});
        return out;
    };
    struct Case {
        std::vector<TilePos> gate;
        TilePos goal;
        int pair_from_y;   // where the left key first joins the down key
    } cases[] = {
        {{}, {9, 30}, 20},
        {rect(7, 8, 18, 22), {9, 30}, 23},    // the overshoot clears the gate's last row
        {rect(7, 8, 40, 44), {9, 30}, 20},    // a gate elsewhere on the map
        {rect(7, 8, 18, 22), {8, 23}, 20},    // walking to the gate on purpose
    };
    for (const auto& c : cases) {
        start_at(10, 20);
        avoid_ = strip;
        gates_ = c.gate;
        std::optional<int> paired_at;
        on_poll_ = [&] {
            if (!paired_at && held_keys_.count("a")) paired_at = at_.y;
        };
        nav::walk_straight(c.goal.x, c.goal.y, std::nullopt, 30.0);
        EXPECT_EQ(paired_at, c.pair_from_y) << c.gate.size() << " gate tiles, to (" << c.goal.x << "," << c.goal.y << ")";
        EXPECT_TRUE(held_keys_.empty());
    }
}

TEST_F(LegTest, ShortLegsEndOnTheWaypointLongerOnesBesideIt) {
    struct Case {
        int goal_x;
        int stops_at;
    } cases[] = {{12, 12}, {13, 12}, {20, 19}};
    for (const auto& c : cases) {
        start_at(10, 20);
        walked_.clear();
        nav::walk_straight(c.goal_x, 20);
        EXPECT_EQ(at_.x, c.stops_at) << c.goal_x;
        ASSERT_FALSE(walked_.empty());
        EXPECT_EQ(walked_.back(), (TilePos{c.stops_at, 20})) << "the tile stood on is recorded, not the waypoint";
    }
}

TEST_F(LegTest, ALegThatStartsOnItsWaypointPressesNothing) {
    nav::walk_straight(10, 20);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(printed("[nav] arrived at (10,20)"));
    EXPECT_EQ(walked_, (std::vector<TilePos>{{10, 20}}));
}

TEST_F(LegTest, AWallAheadTurnsTheLegOntoTheOtherAxisForOneTurn) {
    add_walls({{11, 11, 20, 20}});
    nav::walk_straight(14, 22);
    ASSERT_FALSE(downs().empty());
    EXPECT_EQ(downs().front(), "s") << "no pair either: the side tile of the pair is the wall";
    EXPECT_NE(events_.size(), 0u);
    bool logged = false;
    for (const auto& line : file_lines())
        logged = logged || line.find("wall ahead at (11,20) \u2014 stepping s instead") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(printed("[nav] arrived at (14,22)"));
}

TEST_F(LegTest, ANoTimeLegEndsAtTheFirstTestWithoutAKey) {
    nav::walk_straight(30, 20, std::nullopt, 0.0);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(printed("[navigation] _walk_straight(30,20) timed out"));
}

TEST_F(LegTest, AWatchdogWaitMovesTheDeadlineAndTheBudgetEndsTheLeg) {
    int checks = 0;
    on_check_abort_ = [&] {
        if (++checks == 2) clock_->advance(1.4);
        if (checks == 3) clock_->advance(0.9);  // a wait of a second or less is nothing
        if (checks == 4) clock_->advance(119.0);
    };
    nav::walk_straight(60, 20, std::nullopt, 30.0);
    EXPECT_TRUE(printed("[nav] walk to (60,20) was parked 1s (focus/abort wait) \u2014 extending leg deadline (total "
                        "parked 1s)"));
    EXPECT_TRUE(printed("was parked 119s (focus/abort wait) \u2014 extending leg deadline (total parked 120s)"));
    EXPECT_TRUE(printed("[nav] walk to (60,20) abandoned \u2014 parked 120s total waiting on window focus; replanning"));
    EXPECT_FALSE(printed("parked 0s"));
    EXPECT_TRUE(held_keys_.empty());
}

TEST_F(LegTest, AUserPauseMidLegLetsGoOfTheKeysAndIsNoFreeze) {
    std::optional<std::set<std::string>> held_while_paused;
    std::optional<double> window_age_after;  // seconds the freeze window counts at the first poll after it
    on_check_abort_ = [&] {
        if (held_while_paused || held_keys_.empty()) return;
        shared_state::let_go_before_holding();  // the pump, as the user's pause holds the leg
        held_while_paused = held_keys_;
        clock_->advance(95.0);
    };
    on_poll_ = [&] {
        if (held_while_paused && !window_age_after)
            window_age_after = clock::monotonic() - nav::detail::freeze_window().since;
    };
    nav::walk_straight(30, 20, std::nullopt, 300.0);
    ASSERT_TRUE(held_while_paused.has_value()) << "the leg never pumped with its keys down";
    EXPECT_TRUE(held_while_paused->empty()) << "a paused leg keeps walking the character";
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "down d"), 2) << "pressed again once the pause is over";
    ASSERT_TRUE(window_age_after.has_value());
    EXPECT_LT(*window_age_after, 5.0) << "the pause counted as time walked on one tile";
    EXPECT_TRUE(printed("[nav] arrived at (30,20)"));
    EXPECT_TRUE(held_keys_.empty());
}

TEST_F(LegTest, AWalkPauseLetsGoOfTheKeysAndItsBudgetEndsTheLeg) {
    int polls = 0;
    on_poll_ = [&] {
        if (++polls == 2) nav_paused_ = true;
    };
    nav::walk_straight(60, 20, std::nullopt, 600.0);
    EXPECT_TRUE(printed("[nav] walk to (60,20) abandoned \u2014 nav paused 300s total (budget 300s); replanning"));
    EXPECT_EQ(at_.x, 12) << "no step while paused";
    EXPECT_TRUE(held_keys_.empty());
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back(), "up d");
}

TEST_F(LegTest, TheStopFlagDuringAWalkPauseEndsTheLegSilently) {
    int sleeps = 0;
    nav_paused_ = true;
    sleep_ = [&](double s) {
        clock_->advance(s);
        if (++sleeps == 5) movement_stopped_ = true;
    };
    nav::walk_straight(60, 20);
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(printed("abandoned"));
    EXPECT_FALSE(printed("timed out"));
}

TEST_F(LegTest, TheHookEndsTheLegWithItsReason) {
    nav::arm_walk_check([this]() -> std::optional<std::string> {
        return at_.x >= 13 ? std::optional<std::string>("better target") : std::nullopt;
    });
    nav::walk_straight(60, 20);
    EXPECT_TRUE(printed("[nav] walk to (60,20) cut short \u2014 better target"));
    EXPECT_EQ(at_.x, 13);
    EXPECT_EQ(nav::walk_check_hit(), "better target");
    EXPECT_TRUE(held_keys_.empty());
}

TEST_F(LegTest, TheHookIsAskedAgainRightAfterAWalkPause) {
    bool fought = false;
    int polls = 0, paused_sleeps = 0;
    on_poll_ = [&] {
        if (++polls == 2) nav_paused_ = true;
    };
    sleep_ = [&](double s) {
        clock_->advance(s);
        if (nav_paused_ && ++paused_sleeps == 40) {  // a 2 s fight
            nav_paused_ = false;
            fought = true;
        }
        if (s >= nav::POLL_INTERVAL) walk_one_poll();
    };
    nav::arm_walk_check([&]() -> std::optional<std::string> {
        return fought ? std::optional<std::string>("target died") : std::nullopt;
    });
    nav::walk_straight(60, 20);
    EXPECT_TRUE(printed("[nav] walk to (60,20) cut short after combat \u2014 target died"));
    bool logged = false;
    for (const auto& line : file_lines())
        logged = logged || line.find("combat pause 2s \u2014 extending leg deadline (total paused 2s)") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(held_keys_.empty());
}

TEST_F(LegTest, TheRunsAbortMidLegLetsGoOfEveryKeyTheLegHolds) {
    int checks = 0;
    on_check_abort_ = [&] {
        if (++checks == 4) throw ScriptExit{"Script aborted by user.", 1};
    };
    EXPECT_THROW(nav::walk_straight(14, 16), ScriptExit);
    EXPECT_EQ(downs(), (std::vector<std::string>{"d", "w"}));
    EXPECT_TRUE(held_keys_.empty());
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back(), "up d") << "the diagonal key first, then the main key";
}

TEST_F(LegTest, AMapChangeOnTheWayEndsTheLegAndNamesTheTileLeftFrom) {
    int polls = 0;
    on_poll_ = [&] {
        if (++polls == 3) {
            std::lock_guard g(shared_state::info_lock);
            shared_state::position().map_name = "Old Quarry";
        }
    };
    nav::walk_straight(60, 20);
    EXPECT_EQ(crossings_, (std::vector<std::string>{"Reed Marsh->Old Quarry at 12,20"}));
    EXPECT_TRUE(held_keys_.empty());
    EXPECT_FALSE(printed("arrived"));
}

TEST_F(LegTest, AJumpIntoAMapOfTheSameNameEndsTheLegAndMovesTheJumpGeneration) {
    // A gate into the other "Reed Marsh": the name stays, the tile lands across the world.
    int polls = 0;
    on_poll_ = [&] {
        if (++polls == 3) at_ = {150, 12};
    };
    const long long before = nav::map_jump_generation();
    nav::walk_straight(60, 20);
    EXPECT_GT(nav::map_jump_generation(), before);
    EXPECT_TRUE(held_keys_.empty());
    EXPECT_FALSE(printed("arrived"));
    EXPECT_LT(polls, 8) << "the leg walked on over the new map";
}

TEST_F(LegTest, AJumpTheLegSawLeavesItOnlyOnceTheGameNamedTheMapItLandedOn) {
    // Memory shows the character across the world at once; the game's own line for the new map is
    // late, and only the position key brings it now. (the name the game answers with, the name after,
    // the walls loaded once it answered)
    struct Case {
        const char* what;
        std::optional<std::string> answer;
        std::string after;
        std::vector<std::string> loads;
    } cases[] = {
        {"the game answers the position key", "Brightwater", "Brightwater", {}},
        {"into a map of the same name: its walls by the number the game reports", "Reed Marsh", "Reed Marsh",
         {"Reed Marsh"}},
        {"the game stays silent: the map is unknown, not the one left", std::nullopt, "", {}},
    };
    for (const auto& c : cases) {
        start_at(10, 20);
        keys_.clear();
        std::vector<std::string> loads;
        auto load = nav::load_mapwall_hook().install([&](std::string_view f) { loads.emplace_back(f); });
        int polls = 0;
        on_poll_ = [&] {
            if (++polls == 3) at_ = {117, 42};
        };
        bool asked = false;  // the answer comes a moment after the press
        on_press_ = [&](const std::string& k) { asked = asked || (k == "e" && at_.x > 100 && c.answer); };
        sleep_ = [&](double s) {
            clock_->advance(s);
            if (s >= nav::POLL_INTERVAL) walk_one_poll();
            if (std::exchange(asked, false))
                say("Gate Road;Town;" + std::to_string(at_.x) + ";" + std::to_string(at_.y) + ";" + *c.answer);
        };
        const int resets_before = reader_resets_;
        nav::walk_straight(60, 20);
        EXPECT_EQ(shared_state::current_map(), c.after) << c.what;
        EXPECT_TRUE(held_keys_.empty()) << c.what;
        EXPECT_GT(reader_resets_, resets_before) << c.what << ": memory is distrusted until the game confirms it";
        const auto presses = std::count(keys_.begin(), keys_.end(), std::string("e"));
        EXPECT_EQ(presses, c.answer ? 1 : nav::MAP_CONFIRM_PRESSES) << c.what;
        EXPECT_EQ(loads, c.loads) << c.what;
        on_press_ = nullptr;
        on_poll_ = nullptr;
        sleep_ = [this](double s) {
            clock_->advance(s);
            if (s >= nav::POLL_INTERVAL) walk_one_poll();
        };
    }
}

TEST_F(LegTest, AStepThatKeepsBeingRefusedFirstReleasesEveryKeyThenEndsTheLegWithoutABudget) {
    refused_.insert({13, 20});
    nav::walk_straight(20, 20, std::nullopt, 300.0, 0);
    EXPECT_TRUE(printed("[nav] reroute budget exhausted at (12,20), skipping waypoint"));
    EXPECT_EQ(at_.x, 12);
    bool released = false;
    for (const auto& line : file_lines())
        released = released || line.find("not moving at (12,20) \u2014 releasing every held key before calling it a wall") !=
                                   std::string::npos;
    EXPECT_TRUE(released);
    EXPECT_TRUE(held_keys_.empty());
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "down d"), 2) << "pressed afresh after the release";
}


// Who stands on the refused tile, as the cached snapshot would say: a creature of `group_` on `creature_at_`.
class RefusedStepTest : public LegTest {
protected:
    void SetUp() override {
        LegTest::SetUp();
        seams_.install(nav::snap_cached_hook(), [this](double, bool, std::string_view) {
            auto snap = std::make_shared<wire::EntitySnapshot>();
            wire::EntitySnapshot& s = *snap;
            s.self = {at_.x * 1000LL, at_.y * 1000LL};
            if (!creature_at_) return snap;
            const long long wx = creature_at_->x * 1000LL, wy = creature_at_->y * 1000LL;
            if (group_ == "mob") s.mobs.push_back({.id = 1, .hp = 9, .wx = wx, .wy = wy, .name = "Bog Rat"});
            else s.others.push_back({.id = 2, .f = 0, .hp = 9, .wx = wx, .wy = wy, .name = "Tam"});
            return snap;
        });
        seams_.install(nav::record_blocked_hook(), [this](int x, int y) { blocked_.push_back({x, y}); });
        nav::clear_recent_obstacles();
        nav::walk_state() = nav::WalkState{};  // pin hits and refusal counts outlive a run on purpose
    }
    void TearDown() override {
        nav::clear_recent_obstacles();
        nav::walk_state() = nav::WalkState{};
        LegTest::TearDown();
    }
    bool logged(const std::string& part) {
        for (const auto& line : file_lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::set<std::pair<int, int>> remembered() {
        std::set<std::pair<int, int>> out;
        for (const auto& [t, exp] : nav::recent_obstacles()) out.insert({t.x, t.y});
        return out;
    }
    std::optional<TilePos> creature_at_;
    std::string group_ = "mob";
    std::vector<TilePos> blocked_;
};

TEST_F(RefusedStepTest, AnUnknownWallIsRecordedAsABandAndTheLegReroutesAroundItToItsWaypoint) {
    refused_.insert({13, 20});
    nav::TileSet route_blocked;
    nav::walk_straight(16, 20, std::nullopt, 300.0, 6, &route_blocked);
    EXPECT_TRUE(printed("[nav] re-routing to (16,20) avoiding 13,20"));
    EXPECT_EQ(blocked_, (std::vector<TilePos>{{13, 20}}));
    EXPECT_EQ(route_blocked, (nav::TileSet{{13, 19}, {13, 20}, {13, 21}})) << "the caller's set holds the band";
    EXPECT_EQ(remembered(), (std::set<std::pair<int, int>>{{13, 19}, {13, 20}, {13, 21}}));
    EXPECT_LE(std::abs(at_.x - 16), nav::ARRIVE_TOL);
    EXPECT_LE(std::abs(at_.y - 20), nav::ARRIVE_TOL);
    EXPECT_GT(at_.x, 13) << "it went round the refused tile";
    EXPECT_TRUE(held_keys_.empty());
}

TEST_F(RefusedStepTest, AMonsterOnTheTileEndsTheWalkForTheHuntAndIsNeverRemembered) {
    refused_.insert({13, 20});
    creature_at_ = TilePos{13, 20};
    nav::TileSet route_blocked;
    nav::walk_straight(16, 20, std::nullopt, 300.0, 6, &route_blocked);
    EXPECT_TRUE(logged("(13,20) is not a wall \u2014 a monster (Bog Rat) is standing on it; routing around without learning it"));
    EXPECT_TRUE(logged("not remembering (13,20) across legs \u2014 it was a creature, and it will have moved"));
    EXPECT_TRUE(logged("(13,20) is blocked by a monster (Bog Rat) \u2014 abandoning this walk so the hunt can kill it"));
    EXPECT_FALSE(printed("re-routing"));
    EXPECT_EQ(at_.x, 12);
    EXPECT_TRUE(blocked_.empty()) << "a creature is not a wall for the recorder";
    EXPECT_TRUE(remembered().empty());
    EXPECT_EQ(route_blocked.count({13, 20}), 1u) << "but this walk keeps off it";
    EXPECT_EQ(nav::walk_state().mob_pin_hits.size(), 1u);
    EXPECT_TRUE(held_keys_.empty());
}

TEST_F(RefusedStepTest, SomeoneOnTheTileIsRoutedAroundWithoutBeingRemembered) {
    refused_.insert({13, 20});
    creature_at_ = TilePos{13, 20};
    group_ = "other";
    nav::walk_straight(16, 20);
    EXPECT_TRUE(printed("[nav] re-routing to (16,20) avoiding 13,20"));
    EXPECT_TRUE(remembered().empty());
    EXPECT_GT(at_.x, 13);
}

TEST_F(RefusedStepTest, NoRouteForgetsTheWalksOwnRecordsNearbyAndEmptiesTheSharedSet) {
    // A box of refused tiles round (12,20) except the way back: nothing but the way it came.
    for (int y = 17; y <= 23; ++y) refused_.insert({13, y});
    nav::note_recent_blocked({{12, 18}, {12, 22}, {11, 18}});
    nav::TileSet route_blocked{{11, 20}, {12, 19}, {12, 21}, {11, 19}, {11, 21}};
    add_walls({{14, 40, 0, 40}});
    nav::walk_straight(16, 20, std::nullopt, 300.0, 6, &route_blocked);
    EXPECT_TRUE(logged("no way out of (12,20) \u2014 but "));
    EXPECT_TRUE(printed("[nav] no re-route found, giving up"));
    EXPECT_TRUE(route_blocked.empty());
    EXPECT_TRUE(held_keys_.empty());
}


TEST_F(RefusedStepTest, AProvenTileThatKeepsRefusingLosesItsProofAtTheFifthRefusal) {
    refused_.insert({13, 20});
    nav::note_proven_walkable(13, 20);
    nav::walk_state().proven_refusals.clear();
    for (int i = 1; i <= 5; ++i) {
        start_at(10, 20);
        nav::TileSet route_blocked;
        nav::walk_straight(20, 20, std::nullopt, 300.0, 0, &route_blocked);
        EXPECT_EQ(route_blocked.count({13, 20}), 1u) << "refusal " << i << ": this walk keeps off it either way";
        EXPECT_EQ(nav::is_proven_walkable(13, 20), i < 5) << "refusal " << i;
        EXPECT_EQ(remembered().count({13, 20}), i < 5 ? 0u : 1u) << "refusal " << i;
    }
    EXPECT_TRUE(logged("(13,20) is on the proven-walkable list but has refused 5 steps this session"));
    nav::walk_state().proven_refusals.clear();
}

}  // namespace corvel::testing
