// travel_to against a scripted game: the order of an attempt (read, walls, walk, push, window, read),
// retries, late and wrong crossings, its refusals and their lines, a relaunch sat out, and the run's
// exit passing through.
#include <gtest/gtest.h>

#include "route_fixture.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"
#include "shared_state/relaunch_wait.h"

namespace corvel::testing {
namespace {

// Map 1 (a town) -> 2 through an inner gate at x 50-51 y 60-61; 2 -> 3 through the east edge at
// x 399-400 y 46-51; 3 -> 4 through the north edge at x 20-24 y 2-3. 5 is reached by no gate.
constexpr const char* kTravelPortals = R"({
 "1": [{"to": 2, "x1": 50, "y1": 60, "x2": 51, "y2": 61}],
 "2": [{"to": 1, "x1": 2, "y1": 46, "x2": 3, "y2": 51}, {"to": 3, "x1": 399, "y1": 46, "x2": 400, "y2": 51}],
 "3": [{"to": 2, "x1": 2, "y1": 46, "x2": 3, "y2": 51}, {"to": 4, "x1": 20, "y1": 2, "x2": 24, "y2": 3}],
 "4": [{"to": 3, "x1": 20, "y1": 396, "x2": 24, "y2": 397}]
})";

class TravelToTest : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        write("map_sizes.json", R"({"2": [401, 100]})");  // so the east gate keeps x 400
        write("portals.json", kTravelPortals);
        write("index.json", R"({"by_name": {"quarry": 3}, "by_id": {"3": "3 Quarry.wall"}})");
    }

    // The game moves the character through a gate when the walk named `trigger` happens on map `on`.
    void gate(const std::string& trigger, long long on, long long to, int ignore_first = 0) {
        auto before = on_walk_;
        auto left = std::make_shared<int>(ignore_first);
        on_walk_ = [=, this](const std::string& what, int x, int y) {
            if (before) before(what, x, y);
            const std::string call = what.starts_with("push") ? what : fmt::format("goto {},{}", x, y);
            if (call != trigger || game_id_ != on) return;
            if ((*left)-- > 0) return;
            game_reports(to);
        };
    }
};

TEST_F(TravelToTest, ThreeCrossingsWithOneThatFailsFirstEndOnTheDestination) {
    game_reports(1);
    gate("goto 50,60", 1, 2);
    gate("push east", 2, 3, /*ignore_first=*/1);
    gate("push north", 3, 4);
    EXPECT_TRUE(travel::travel_to(travel::MapRef{4}));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{
                                   "1 -> 4: 3 crossing(s) \u2014 2 -> 3 -> 4",
                                   "crossed into 2",
                                   "crossing into 3 did not take (attempt 1/3)",
                                   "crossed into 3",
                                   "crossed into 4",
                                   "arrived at 4",
                               }));
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "walls 1", "goto 50,60 240", "walls 1", "walls 2",                   // inner gate: no push
                           "walls 2", "goto 399,48 240", "walls 2", "push east 20",             // ignored
                           "walls 2", "goto 399,48 240", "walls 2", "push east 20", "walls 3",  // crossed
                           "walls 3", "goto 22,2 240", "walls 3", "push north 20", "walls 4",
                       }));
}

TEST_F(TravelToTest, RefusalsLogTheirReasonAndWalkNothing) {
    struct Case {
        const char* what;
        travel::MapRef dest;
        std::optional<long long> here;
        std::vector<std::string> lines;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"already there", travel::MapRef{1}, 1, {}, true},
        {"the id as digits", travel::MapRef{"1"}, 1, {}, true},
        {"an unknown name", travel::MapRef{"Nowhere"}, 1, {"no map called 'Nowhere' \u2014 cannot travel there"},
         false},
        {"no current map", travel::MapRef{2}, std::nullopt,
         {"cannot read which map we are on \u2014 not planning a route"}, false},
        {"behind a cable car", travel::MapRef{5}, 1,
         {"there is no way to WALK from 1 to 5. Maps behind a cable car or an NPC are not in the map data, so this "
          "cannot be routed \u2014 it has to be done by hand, or with a script that talks to the NPC."},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger::reset();
        fs::remove(log_path());
        calls_.clear();
        game_reports(c.here);
        EXPECT_EQ(travel::travel_to(c.dest), c.ok);
        EXPECT_EQ(lines("travel"), c.lines);
        EXPECT_EQ(calls(), std::vector<std::string>{});
    }
}

TEST_F(TravelToTest, ACrossingThatNeverTakesEndsTheTripWhereItStands) {
    game_reports(1);
    EXPECT_FALSE(travel::travel_to(travel::MapRef{2}, 30.0, 0));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{
                                   "1 -> 2: 1 crossing(s) \u2014 2",
                                   "crossing into 2 did not take (attempt 1/1)",
                                   "stuck on 1, could not reach 2 \u2014 stopping here rather than carrying on from "
                                   "the wrong map",
                               }));
    EXPECT_EQ(moves(), (std::vector<std::string>{"goto 50,60 30"}));
}

TEST_F(TravelToTest, NegativeRetriesMakeNoAttemptButAMapAlreadyReachedCounts) {
    game_reports(1);
    EXPECT_FALSE(travel::travel_to(travel::MapRef{2}, 30.0, -1));
    EXPECT_EQ(moves(), std::vector<std::string>{});
    ASSERT_FALSE(lines("travel").empty());
    EXPECT_TRUE(lines("travel").back().starts_with("stuck on 1, could not reach 2"));

    // The game already reports the next map when the hop starts (after the plan was read on map 1).
    logger::reset();
    fs::remove(log_path());
    int reads = 0;
    seams_.install(agentlink::rpc_mapid_hook(), [&](double) -> std::optional<long long> { return ++reads == 1 ? 1 : 2; });
    EXPECT_TRUE(travel::travel_to(travel::MapRef{2}, 30.0, -1));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{"1 -> 2: 1 crossing(s) \u2014 2", "crossed into 2",
                                                         "arrived at 2"}));
    EXPECT_EQ(moves(), std::vector<std::string>{});
}

TEST_F(TravelToTest, ACrossingSeenOnlyAfterTheWindowStillCountsWithoutAFailureLine) {
    game_reports(2);
    double crossed_at = 0.0;
    on_walk_ = [&](const std::string& what, int, int) {
        if (what == "push east") crossed_at = clock_->now() + travel::CONFIRM_WINDOW + 0.05;
    };
    seams_.install(agentlink::rpc_mapid_hook(), [&](double) -> std::optional<long long> {
        return crossed_at > 0 && clock_->now() >= crossed_at ? 3 : 2;
    });
    EXPECT_TRUE(travel::travel_to(travel::MapRef{3}));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{"2 -> 3: 1 crossing(s) \u2014 3", "crossed into 3",
                                                         "arrived at 3"}));
}

TEST_F(TravelToTest, AWalkThatStepsThroughAnEdgeGateIsNotFollowedByAPushOnTheNewMap) {
    game_reports(2);
    gate("goto 399,48", 2, 3);
    EXPECT_TRUE(travel::travel_to(travel::MapRef{3}));
    EXPECT_EQ(moves(), (std::vector<std::string>{"goto 399,48 240"}));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{"2 -> 3: 1 crossing(s) \u2014 3", "crossed into 3",
                                                         "arrived at 3"}));
}

TEST_F(TravelToTest, AWrongGateIsRetriedFromTheMapTheHopStartedOnAndReportsWhereItEnded) {
    game_reports(2);
    on_walk_ = [&](const std::string& what, int, int) {
        if (what == "push east") game_reports(7);  // into a map the route does not know
    };
    EXPECT_FALSE(travel::travel_to(travel::MapRef{3}, 60.0, 1));
    ASSERT_FALSE(lines("travel").empty());
    EXPECT_EQ(lines("travel").back(),
              "stuck on 7, could not reach 3 \u2014 stopping here rather than carrying on from the wrong map");
    EXPECT_EQ(calls(), (std::vector<std::string>{"walls 2", "goto 399,48 60", "walls 2", "push east 20", "walls 2",
                                                 "goto 399,48 60", "walls 2", "push east 20"}));
}

TEST_F(TravelToTest, AMapIdLostAfterTheLastCrossingEndsOnNone) {
    game_reports(1);
    int reads_on_2 = 0;
    on_walk_ = [&](const std::string& what, int x, int) {
        if (what == "goto" && x == 50) game_reports(2);
    };
    seams_.install(agentlink::rpc_mapid_hook(), [&](double) -> std::optional<long long> {
        std::lock_guard g(mu_);
        if (game_id_ == 2 && ++reads_on_2 > 3) return std::nullopt;  // the window's two reads and the verdict see 2
        return game_id_;
    });
    EXPECT_FALSE(travel::travel_to(travel::MapRef{2}));
    ASSERT_FALSE(lines("travel").empty());
    EXPECT_EQ(lines("travel").back(), "ended on None, wanted 2");
}

TEST_F(TravelToTest, TheWindowPollsWithTheRunsSleepAndAnAbortEndsTheTripAtOnce) {
    game_reports(1);
    const double start = clock_->now();
    EXPECT_FALSE(travel::travel_to(travel::MapRef{2}, 10.0, 0));
    const double waited = clock_->now() - start;
    EXPECT_GE(waited, travel::CONFIRM_WINDOW);
    EXPECT_LT(waited, travel::CONFIRM_WINDOW + 0.5);
    EXPECT_GE(pumps_, 2 + 100);  // before the hop, the attempt, and every 0.1 s step of the window

    logger::reset();
    fs::remove(log_path());
    pumps_ = 0;
    abort_after_ = 10;  // inside the first window
    EXPECT_THROW(travel::travel_to(travel::MapRef{2}, 10.0, 2), ScriptExit);
    for (const auto& l : lines("travel")) {
        EXPECT_FALSE(l.starts_with("stuck on ")) << l;
        EXPECT_FALSE(l.starts_with("ended on ")) << l;
    }
}

// A client that closes while a crossing walks: another thread relaunches it, logs it back in and holds the
// grace after, and every key of the walk is refused meanwhile. The journey sits that out and plans again
// from where the character stands, with keys of its own; no refused walk is one of its crossing tries.
TEST_F(TravelToTest, ARelaunchUnderACrossingIsSatOutAndTheJourneyPlansAgainFromWhereItStands) {
    struct Case {
        const char* what;
        double back_after;  // seconds the relaunch still owns the game once the walk has returned
        std::vector<std::string> wait_lines;
    };
    const std::vector<Case> cases = {
        {"closed under the walk, back 95 s later", 95.0,
         {"the game is being restarted \u2014 this journey waits until it is back and logged in, then plans again "
          "from where the character stands",
          "the game is back after 95s \u2014 planning the journey again"}},
        {"closed and relaunched before the walk returned", 0.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger::reset();
        fs::remove(log_path());
        calls_.clear();
        on_walk_ = nullptr;
        game_reports(1);
        gate("goto 50,60", 1, 2);
        gate("push east", 2, 3);
        gate("push north", 3, 4);
        double back_at = -1.0;  // the relaunch's end; < 0: none began
        auto recovering = shared_state::game_recovering_hook().install(
            [&] { return back_at >= 0 && clock_->now() < back_at; });
        std::vector<std::string> refused;  // walks that went out while their keys would be refused
        auto before = on_walk_;
        on_walk_ = [&](const std::string& what, int x, int y) {
            if (shared_state::game_recovering() || shared_state::keys_overtaken_here())
                refused.push_back(what + " " + std::to_string(x));
            if (what == "goto" && x == 399 && back_at < 0) {  // the client closes under the walk on map 2
                shared_state::set_game_closed(true);
                shared_state::set_game_closed(false);  // the relaunch has begun
                back_at = clock_->now() + c.back_after;
                return;
            }
            before(what, x, y);
        };
        EXPECT_TRUE(travel::travel_to(travel::MapRef{4}, 240.0, /*retries=*/0));
        std::vector<std::string> want = {"1 -> 4: 3 crossing(s) \u2014 2 -> 3 -> 4", "crossed into 2"};
        want.insert(want.end(), c.wait_lines.begin(), c.wait_lines.end());
        for (const char* l : {"2 -> 4: 2 crossing(s) \u2014 3 -> 4", "crossed into 3", "crossed into 4", "arrived at 4"})
            want.push_back(l);
        EXPECT_EQ(lines("travel"), want);
        EXPECT_EQ(moves(), (std::vector<std::string>{"goto 50,60 240", "goto 399,48 240", "goto 399,48 240",
                                                     "push east 20", "goto 22,2 240", "push north 20"}));
        EXPECT_EQ(refused, std::vector<std::string>{}) << "every walk after the relaunch holds keys of its own";
        EXPECT_GE(clock_->now(), back_at);
    }
}

// The relaunch's other ends: no game back within the bound, and a login that finds the character dead
// (its death recovery owns the character). The journey ends where it stands and walks nothing more.
TEST_F(TravelToTest, ARelaunchThatNeverGivesTheGameBackEndsTheJourneyWithoutAWalk) {
    struct Case {
        const char* what;
        double dies_after;  // a death recovery begins this long into the wait; < 0: none
        std::string last_line;
        double waited;
    };
    const std::vector<Case> cases = {
        {"never back", -1.0, "the game is still being restarted after 600s \u2014 not walking on",
         shared_state::RELAUNCH_WAIT_MAX},
        {"the login finds the character dead", 40.0, "a death ended this journey \u2014 not walking on", 40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger::reset();
        fs::remove(log_path());
        calls_.clear();
        game_reports(1);
        auto recovering = shared_state::game_recovering_hook().install([] { return true; });
        const double asked = clock_->now();
        auto death = clock::sleep_hook().install([&](double s) {
            clock_->advance(s);
            if (c.dies_after >= 0 && clock_->now() - asked >= c.dies_after && !shared_state::is_death_recovering())
                shared_state::begin_death_round();
        });
        EXPECT_FALSE(travel::travel_to(travel::MapRef{2}));
        ASSERT_FALSE(lines("travel").empty());
        EXPECT_EQ(lines("travel").back(), c.last_line);
        EXPECT_EQ(moves(), std::vector<std::string>{});
        EXPECT_NEAR(clock_->now() - asked, c.waited, 0.5);
        shared_state::detail::forget_errand_state_for_tests();
    }
}

// A journey inside an errand whose keys date from before a relaunch presses nothing that would go
// through: it ends at once and leaves the plan to the errand's owner.
TEST_F(TravelToTest, AJourneyInsideAnErrandTheRelaunchOvertookWalksNothing) {
    game_reports(1);
    const shared_state::WalkToken errand;
    shared_state::set_game_closed(true);
    shared_state::set_game_closed(false);
    EXPECT_FALSE(travel::travel_to(travel::MapRef{2}));
    EXPECT_EQ(lines("travel"), (std::vector<std::string>{
                                   "the errand around this journey began before a death or a relaunch \u2014 not "
                                   "walking on"}));
    EXPECT_EQ(moves(), std::vector<std::string>{});
}

TEST_F(TravelToTest, AnErrorOfTheWalkPassesThrough) {
    game_reports(1);
    walk_error_ = "no position";
    EXPECT_THROW(travel::travel_to(travel::MapRef{2}), RuntimeError);
}

}  // namespace
}  // namespace corvel::testing
