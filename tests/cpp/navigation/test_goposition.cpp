// Walking to a tile against a simulated character (every held direction key moves it one tile per
// leg poll unless the tile is refused): the refusals before any plan, the target already reached,
// the route budget spent before the first leg, a planned route round a wall, the tile beside an
// unwalkable target, and the give-up on a target deep inside a wall. The walls are the test's; the
// map's wall file is never loaded.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <string>
#include <vector>

#include "base/sync.h"
#include "navigation/goposition.h"
#include "navigation/walk_check.h"
#include "navigation/walk_freeze.h"
#include "navigation/walk_leg.h"
#include "navigation/walk_state.h"
#include "position_fixture.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {

class GoTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        nav::detail::reset_freeze_window();
        nav::reset_walk_check();
        seams_.install(keyboard::keydown_hook(), [this](const std::string& k) {
            events_.push_back("down " + k);
            held_keys_.insert(k);
        });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) {
            events_.push_back("up " + k);
            held_keys_.erase(k);
        });
        seams_.install(nav::ensure_mapwall_hook(), [](std::string_view) { return false; });
        signals_age_ = 0.5;
        memory_ = [this](const std::optional<std::string>&) -> std::optional<TilePos> {
            if (blind_) return std::nullopt;
            return at_;
        };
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
        for (const std::string& k : held_keys_) {
            const TilePos s = nav::key_step(k);
            const TilePos next{at_.x + s.x, at_.y + s.y};
            if (!nav::is_wall(next.x, next.y)) at_ = next;
        }
    }
    bool printed(const std::string& part) { return console_.text().find(part) != std::string::npos; }
    std::size_t key_downs() const {
        std::size_t n = 0;
        for (const auto& e : events_) n += e.rfind("down ", 0) == 0;
        return n;
    }

    TilePos at_{10, 20};
    bool blind_ = false;
    std::set<std::string> held_keys_;
};

TEST_F(GoTest, RefusesToPlanWithoutAPositionOrAMapAndPressesNothing) {
    struct Case {
        const char* what;
        TilePos stored;
        const char* map;
    } cases[] = {
        {"no tile heard and the fresh read fails", {0, 0}, "Reed Marsh"},
        {"a map name of blanks only", {10, 20}, "   "},
        {"no map name", {10, 20}, ""},
    };
    blind_ = true;
    for (const auto& c : cases) {
        place(c.stored.x, c.stored.y, c.map);
        events_.clear();
        console_.clear();
        EXPECT_FALSE(nav::goposition(30, 20)) << c.what;
        EXPECT_EQ(key_downs(), 0u) << c.what;
        EXPECT_FALSE(printed("A* waypoints")) << c.what;
    }
}

TEST_F(GoTest, NothingWalksWhileTheGameIsBeingRestarted) {
    auto recovering = shared_state::game_recovering_hook().install([] { return true; });
    EXPECT_FALSE(nav::goposition(30, 20, std::nullopt, 120.0));
    EXPECT_EQ(key_downs(), 0u) << "no key goes into the relaunch's login walk";
}

// An NPC step holds the menu pause while it walks closer to the NPC: its own share never holds that
// walk up; another thread's flow still does, up to the wait's bound.
TEST_F(GoTest, AWalkInsideAFlowDoesNotWaitOnThatFlowsOwnPause) {
    {
        shared_state::BackgroundPause npc_step;
        const double t0 = clock::monotonic();
        EXPECT_TRUE(nav::goposition(30, 20, std::nullopt, 120.0));
        EXPECT_LT(clock::monotonic() - t0, nav::FLOW_WAIT_MAX);
        EXPECT_FALSE(printed("is STILL active"));
    }
    Event holding, done;
    std::thread other([&] {
        shared_state::BackgroundPause menu;
        holding.set();
        done.wait(30.0);
    });
    ASSERT_TRUE(holding.wait(5.0));
    const std::size_t downs = key_downs();
    EXPECT_FALSE(nav::goposition(10, 20, std::nullopt, 120.0));
    EXPECT_TRUE(printed("goposition(10,20): a menu/repair/grind flow is STILL active after 180s"));
    EXPECT_EQ(key_downs(), downs);
    done.set();
    other.join();
}

TEST_F(GoTest, ATargetWithinOneTileIsReachedWithoutAPlanOrAKey) {
    EXPECT_TRUE(nav::goposition(11, 21));
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(printed("\u2192"));
}

TEST_F(GoTest, ANoTimeRouteStillPlansThenStopsBeforeTheFirstLeg) {
    EXPECT_FALSE(nav::goposition(30, 20, std::nullopt, 0.0));
    EXPECT_TRUE(printed("[navigation] 10,20 \u2192 30,20  map='Reed Marsh'"));
    EXPECT_TRUE(printed("[navigation] A* waypoints: [(30, 20)]"));
    EXPECT_TRUE(printed("[navigation] route to 30,20 out of time at (10,20)"));
    EXPECT_EQ(key_downs(), 0u);
}

TEST_F(GoTest, APlannedRouteGoesRoundAWallItCannotCross) {
    // A fence across the straight line; the two posts widen the planner's box beyond its ends.
    add_walls({{20, 20, 10, 30}, {5, 5, 5, 5}, {35, 35, 35, 35}});
    EXPECT_TRUE(nav::goposition(30, 20, std::nullopt, 120.0));
    EXPECT_LE(std::abs(at_.x - 30), nav::ARRIVE_TOL);
    EXPECT_LE(std::abs(at_.y - 20), nav::ARRIVE_TOL);
    EXPECT_TRUE(held_keys_.empty());
    EXPECT_FALSE(printed("walking direct"));
}

TEST_F(GoTest, ATargetDeepInsideAWallIsGivenUpWithoutWalking) {
    add_walls({{40, 60, 10, 30}});
    EXPECT_FALSE(nav::goposition(50, 20));
    EXPECT_TRUE(printed("[navigation] No A* path to 50,20, and nothing walkable beside it either \u2014 skipping leg"));
    EXPECT_EQ(key_downs(), 0u);
    EXPECT_EQ(at_, (TilePos{10, 20}));
}

TEST_F(GoTest, ATargetOnAWallEdgeSendsTheWalkToTheTileBesideIt) {
    add_walls({{40, 60, 10, 30}});
    EXPECT_TRUE(nav::goposition(40, 20, std::nullopt, 120.0));
    EXPECT_TRUE(printed("[navigation] 40,20 is not walkable (an NPC or scenery) \u2014 going to 39,20 beside it"));
    EXPECT_LE(std::abs(at_.x - 39), nav::ARRIVE_TOL);
}

}  // namespace corvel::testing
