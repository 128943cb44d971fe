// The walk home against a scripted game: how a door is approached and crossed by its band, the
// confirmation window, the walk's refusals and lines, and what ends a walk early.
#include <gtest/gtest.h>

#include "../travel/route_fixture.h"

namespace corvel::testing {
namespace {

// 30 (a marsh) -> 20 through its west edge; 20 -> 10 (the city) through an inner door; 20 -> 25 too.
constexpr const char* kHomePortals = R"({
 "30": [{"to": 20, "x1": 0, "y1": 50, "x2": 1, "y2": 55}],
 "20": [{"to": 25, "x1": 80, "y1": 80, "x2": 81, "y2": 81}, {"to": 10, "x1": 40, "y1": 10, "x2": 43, "y2": 12}],
 "25": [],
 "10": [{"to": 20, "x1": 398, "y1": 30, "x2": 399, "y2": 34}]
})";

class WalkHomeTest : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        write("portals.json", kHomePortals);
        write("10 Brightwater.wall", "");
        write("30 Reed Marsh.wall", "");
    }

    // The game moves the character to `to` when the call `trigger` is made on map `on`.
    void door(const std::string& trigger, long long on, long long to) {
        auto before = on_walk_;
        on_walk_ = [=, this](const std::string& what, int x, int y) {
            if (before) before(what, x, y);
            const std::string call = what.starts_with("push") ? what : fmt::format("goto {},{}", x, y);
            if (call == trigger && game_id_ == on) game_reports(to);
        };
    }
};

TEST_F(WalkHomeTest, EachBandIsApproachedAndCrossedByItsClass) {
    struct Case {
        atlas::DoorBand band;
        std::vector<std::string> moves;
    };
    const std::vector<Case> cases = {
        {{0, 50, 1, 55}, {"goto 3,52 120", "push west 45"}},
        {{2, 2, 4, 4}, {"goto 6,3 120", "push west 45"}},  // a corner band crosses westwards
        {{396, 40, 399, 44}, {"goto 394,42 120", "push east 45"}},
        {{60, 0, 64, 3}, {"goto 62,5 120", "push north 45"}},
        {{60, 395, 64, 399}, {"goto 62,393 120", "push south 45"}},
        {{389, 40, 392, 44}, {"goto 390,42 120", "goto 390,42 30"}},  // near no edge: stepped on, twice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", c.band.x1, c.band.y1, c.band.x2, c.band.y2));
        calls_.clear();
        game_reports(20);
        // the crossing step crosses (a door that fires on the approach is the case below)
        on_walk_ = [this](const std::string&, int, int) {
            if (calls().size() == 2) game_reports(21);
        };
        EXPECT_TRUE(atlas::cross(c.band, 21, 120.0));
        EXPECT_EQ(moves(), c.moves);
    }
}

TEST_F(WalkHomeTest, TheFarEdgesLieByTheMapsOwnSize) {
    write("map_sizes.json", R"({"12": [120, 90], "101": [160, 120]})");
    struct Case {
        long long on;
        atlas::DoorBand band;
        std::vector<std::string> moves;
    };
    const std::vector<Case> cases = {
        {12, {55, 88, 60, 89}, {"goto 57,86 120", "push south 45"}},    // the city's south gate
        {12, {118, 40, 119, 44}, {"goto 116,42 120", "push east 45"}},
        {101, {158, 10, 159, 14}, {"goto 156,12 120", "push east 45"}},
        {101, {60, 118, 64, 119}, {"goto 62,116 120", "push south 45"}},
        {101, {70, 70, 71, 71}, {"goto 70,70 120", "goto 70,70 30"}},   // inside the map: stepped on
        {106, {398, 28, 399, 32}, {"goto 396,30 120", "push east 45"}},  // no size: the 400 layout
        {106, {118, 40, 119, 44}, {"goto 118,42 120", "goto 118,42 30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("map {} band {} {} {} {}", c.on, c.band.x1, c.band.y1, c.band.x2, c.band.y2));
        calls_.clear();
        game_reports(c.on);
        on_walk_ = [this](const std::string&, int, int) {
            if (calls().size() == 2) game_reports(21);  // the crossing step, not the approach, crosses
        };
        EXPECT_TRUE(atlas::cross(c.band, 21, 120.0, c.on));
        EXPECT_EQ(moves(), c.moves);
    }
}

TEST_F(WalkHomeTest, ADoorThatFiresOnTheApproachIsNotWalkedAgainOnTheNewMap) {
    game_reports(20);
    on_walk_ = [this](const std::string&, int, int) { game_reports(21); };
    EXPECT_TRUE(atlas::cross({40, 10, 43, 12}, 21, 120.0));
    EXPECT_EQ(moves(), (std::vector<std::string>{"goto 41,11 120"}));
}

TEST_F(WalkHomeTest, ACrossingIsConfirmedOnlyWithinTheWindow) {
    game_reports(20);
    double crossed_at = 0.0;
    on_walk_ = [&](const std::string& what, int, int) {
        if (what == "push west") crossed_at = clock_->now() + atlas::CONFIRM_WINDOW + 0.5;
    };
    seams_.install(agentlink::rpc_mapid_hook(), [&](double) -> std::optional<long long> {
        return crossed_at > 0 && clock_->now() >= crossed_at ? 21 : 20;
    });
    const double start = clock_->now();
    EXPECT_FALSE(atlas::cross({0, 50, 1, 55}, 21, 120.0));
    EXPECT_GE(clock_->now() - start, atlas::CONFIRM_WINDOW);
    EXPECT_EQ(pumps_, 0);  // the confirmation takes no note of an abort

    crossed_at = 0.0;
    on_walk_ = [&](const std::string& what, int, int) {
        if (what == "push west") crossed_at = clock_->now() + 3.0;
    };
    EXPECT_TRUE(atlas::cross({0, 50, 1, 55}, 21, 120.0));
}

TEST_F(WalkHomeTest, AnApproachThatFailsWithAnErrorIsLoggedAndFailsTheDoor) {
    game_reports(30);
    walk_error_ = "no position";
    EXPECT_FALSE(atlas::walk_home(atlas::Target{10}));
    EXPECT_EQ(lines("atlas"), (std::vector<std::string>{
                                  "routing 30 -> 10: 2 hop(s) [20, 10]",
                                  "could not reach the door approach (3,52): RuntimeError('no position')",
                                  "hop toward map 20 failed \u2014 handing back to the caller's recovery",
                              }));
}

TEST_F(WalkHomeTest, TheWholeRoadIsWalkedAndAnnounced) {
    game_reports(30);
    door("push west", 30, 20);
    door("goto 41,11", 20, 10);
    EXPECT_TRUE(atlas::walk_home(atlas::Target{"Brightwater"}));
    EXPECT_EQ(lines("atlas"), (std::vector<std::string>{
                                  "routing 30 -> 10: 2 hop(s) [20, 10]",
                                  "crossed into map 20 (?)",
                                  "crossed into map 10 (brightwater)",
                              }));
    EXPECT_EQ(speech_->spoken(), (std::vector<std::string>{"Found a road home, 2 maps away."}));
    // The inner door fires on its approach: nothing more is walked on the map beyond it.
    EXPECT_EQ(moves(), (std::vector<std::string>{"goto 3,52 120", "push west 45", "goto 41,11 120"}));
}

TEST_F(WalkHomeTest, OneHopIsAnnouncedWithoutASingularAndWithoutNamesTheLineHasNoParenthesis) {
    fs::remove(map_dir_ / "10 Brightwater.wall");
    fs::remove(map_dir_ / "30 Reed Marsh.wall");
    game_reports(20);
    door("goto 41,11", 20, 10);
    EXPECT_TRUE(atlas::walk_home(atlas::Target{10}, 60.0));
    EXPECT_EQ(lines("atlas"), (std::vector<std::string>{"routing 20 -> 10: 1 hop(s) [10]", "crossed into map 10"}));
    EXPECT_EQ(speech_->spoken(), (std::vector<std::string>{"Found a road home, 1 map away."}));
}

TEST_F(WalkHomeTest, ADoorThatFailsEndsTheWalkWhereItStands) {
    game_reports(30);
    door("push west", 30, 20);  // the inner door never fires
    EXPECT_FALSE(atlas::walk_home(atlas::Target{10}));
    EXPECT_EQ(lines("atlas"), (std::vector<std::string>{
                                  "routing 30 -> 10: 2 hop(s) [20, 10]",
                                  "crossed into map 20 (?)",
                                  "hop toward map 10 failed \u2014 handing back to the caller's recovery",
                              }));
    EXPECT_EQ(moves().size(), 4u);  // no retry of the door, no second plan
}

TEST_F(WalkHomeTest, RefusalsSayWhyAndWalkNothing) {
    struct Case {
        const char* what;
        atlas::Target target;
        std::optional<long long> here;
        std::vector<std::string> lines;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"already home", atlas::Target{10}, 10, {}, true},
        {"an unknown name", atlas::Target{"Nowhere"}, 30, {"no id for target 'Nowhere'"}, false},
        {"a blank name", atlas::Target{"  "}, 30, {"no id for target '  '"}, false},
        {"map id 0", atlas::Target{0}, 30, {"no id for target 0"}, false},
        {"no current map", atlas::Target{10}, std::nullopt, {"current map id unreadable \u2014 cannot route"}, false},
        {"no road", atlas::Target{10}, 25, {"map 25 has no route to 10 in the portal graph (4 maps known)"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger::reset();
        fs::remove(log_path());
        calls_.clear();
        game_reports(c.here);
        EXPECT_EQ(atlas::walk_home(c.target), c.ok);
        EXPECT_EQ(lines("atlas"), c.lines);
        EXPECT_EQ(calls(), std::vector<std::string>{});
    }
}

TEST_F(WalkHomeTest, TheCurrentMapAsTargetNeedsNoTables) {
    game_reports(10);
    EXPECT_TRUE(atlas::walk_home(atlas::Target{10}));
    EXPECT_TRUE(atlas::names().empty());
}

TEST_F(WalkHomeTest, WhatTheCallersCheckRaisesEndsTheWalkAfterTheRoutingLine) {
    game_reports(30);
    EXPECT_THROW(atlas::walk_home(atlas::Target{10}, 120.0, [] { throw ScriptExit{"Script aborted by user.", 1}; }),
                 ScriptExit);
    EXPECT_EQ(lines("atlas"), (std::vector<std::string>{"routing 30 -> 10: 2 hop(s) [20, 10]"}));
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(WalkHomeTest, TheRunsExitFromTheWalkingLayerPassesThrough) {
    game_reports(30);
    on_walk_ = [](const std::string&, int, int) { throw ScriptExit{"Script aborted by user.", 1}; };
    EXPECT_THROW(atlas::walk_home(atlas::Target{10}), ScriptExit);
    EXPECT_EQ(lines("atlas").size(), 1u);
}

}  // namespace
}  // namespace corvel::testing
