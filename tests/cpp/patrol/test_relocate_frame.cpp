// The relocation route's frame: the nudge's ring order, the clean-up rules, the pinned loop, the exit
// source, the drought count and the promise of a non-empty route.
#include <memory>
#include <stdexcept>

#include "patrol/hazard_zones.h"
#include "patrol/patrol.h"

#include "relocate_fixture.h"

namespace corvel::testing {
namespace {

class RelocateFrameTest : public RelocateTest {
protected:
    static rl::Frame open_frame(TilePos cur = {0, 0}, Tiles exits = {}) {
        return rl::Frame(cur, rl::TileSet(exits.begin(), exits.end()));
    }
};

// ---- _nudge ---------------------------------------------------------------------------------------

// Ring 1 and ring 2 in the order they are tried, as offsets from the walled tile.
const Tiles kRing1 = {{-1, -1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 1}, {-1, 0}, {1, 0}};
const Tiles kRing2 = {{-2, -2}, {-2, 2}, {-1, -2}, {-1, 2}, {0, -2}, {0, 2}, {1, -2}, {1, 2},
                      {2, -2},  {2, 2},  {-2, -1}, {2, -1}, {-2, 0}, {2, 0}, {-2, 1}, {2, 1}};

TEST_F(RelocateFrameTest, NudgeTriesEachRingInItsOrder) {
    const TilePos p{50, 50};
    for (const Tiles* ring : {&kRing1, &kRing2}) {
        for (std::size_t i = 0; i < ring->size(); ++i) {
            nav::walls().clear();
            nav::forget_proven_walkable();
            wall_square(p.x, p.y, 4);
            // Free the tile under test and every one tried after it in the same ring.
            for (std::size_t j = i; j < ring->size(); ++j) nav::note_proven_walkable(p.x + (*ring)[j].x, p.y + (*ring)[j].y);
            const TilePos want{p.x + (*ring)[i].x, p.y + (*ring)[i].y};
            EXPECT_EQ(open_frame().nudge(p), want) << "ring " << (ring == &kRing1 ? 1 : 2) << " place " << i;
        }
    }
}

TEST_F(RelocateFrameTest, NudgeCases) {
    struct Case {
        const char* name;
        std::vector<TilePos> free_in_walled_square;  // empty with `open`: no walls at all
        bool open;
        TilePos p;
        int radius;
        std::optional<TilePos> want;
    };
    const std::vector<Case> cases = {
        {"a free tile is its own answer", {}, true, {10, 3}, 4, TilePos{10, 3}},
        {"of the eight neighbours the upper left wins over the right", {{49, 49}, {51, 50}}, false, {50, 50}, 4, TilePos{49, 49}},
        {"a nearer ring beats a farther ring's first place", {{48, 48}, {51, 50}}, false, {50, 50}, 4, TilePos{51, 50}},
        {"the fourth ring is still searched", {{54, 54}}, false, {50, 50}, 4, TilePos{54, 54}},
        {"a square walled to 4 tiles out gives nothing", {}, false, {50, 50}, 4, std::nullopt},
        {"a free tile 5 out is beyond the default radius", {{55, 50}}, false, {50, 50}, 4, std::nullopt},
        {"a wider radius reaches it", {{55, 50}}, false, {50, 50}, 5, TilePos{55, 50}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        nav::forget_proven_walkable();
        if (!c.open) wall_square(50, 50, 5);
        for (const auto& t : c.free_in_walled_square) nav::note_proven_walkable(t.x, t.y);
        EXPECT_EQ(open_frame().nudge(c.p, c.radius), c.want) << c.name;
    }
}

// ---- _finish --------------------------------------------------------------------------------------

TEST_F(RelocateFrameTest, FinishRules) {
    struct Case {
        const char* name;
        std::vector<WallRect> walls;
        Tiles exits;
        TilePos cur;
        Tiles anchors;
        std::optional<Tiles> keep;
        Tiles want;
    };
    const WallRect one_wall{20, 20, 5, 5};  // nudges to (19, 4), the first tile of its first ring
    const std::vector<Case> cases = {
        {"a long leg is chopped into hops of 30", {}, {}, {0, 0}, {{100, 0}}, {}, {{30, 0}, {60, 0}, {90, 0}, {100, 0}}},
        {"a leg of exactly 30 stays whole", {}, {}, {0, 0}, {{30, 30}}, {}, {{30, 30}}},
        {"an anchor on an exit is dropped", {}, {{20, 0}}, {0, 0}, {{10, 0}, {20, 0}}, {}, {{10, 0}}},
        {"a wall anchor nudged onto an exit is dropped", {one_wall}, {{19, 4}}, {0, 0}, {{10, 0}, {20, 5}}, {}, {{10, 0}}},
        {"a kept tile on an exit stays, unmoved", {}, {{20, 0}}, {0, 0}, {{10, 0}, {20, 0}}, Tiles{{20, 0}}, {{10, 0}, {20, 0}}},
        {"a kept wall tile whose free tile is an exit stays on its wall",
         {one_wall}, {{19, 4}}, {0, 0}, {{10, 0}, {20, 5}}, Tiles{{20, 5}}, {{10, 0}, {20, 5}}},
        {"a kept wall tile still moves to a free tile", {one_wall}, {}, {0, 0}, {{10, 0}, {20, 5}}, Tiles{{20, 5}}, {{10, 0}, {19, 4}}},
        {"an empty keep keeps nothing", {}, {{20, 0}}, {0, 0}, {{10, 0}, {20, 0}}, Tiles{}, {{10, 0}}},
        {"a chopped hop walled all round is dropped", {{26, 34, -4, 4}}, {}, {0, 0}, {{60, 0}}, {}, {{60, 0}}},
        {"two anchors nudged onto one tile give one waypoint; coming back later stays",
         {one_wall}, {}, {0, 0}, {{19, 4}, {20, 5}, {10, 0}, {19, 4}}, {}, {{19, 4}, {10, 0}, {19, 4}}},
        {"the character's own tile is not a waypoint", {}, {}, {0, 0}, {{10, 10}}, {}, {{10, 10}}},
        {"a first waypoint beside the character goes, only the first", {}, {}, {5, 5}, {{5, 5}, {6, 6}, {12, 5}, {6, 5}}, {},
         {{6, 6}, {12, 5}, {6, 5}}},
        {"a walled character's tile nudged beside it goes too", {{0, 0, 0, 0}}, {}, {0, 0}, {{10, 0}}, {}, {{10, 0}}},
        {"a walled character's tile nudged two tiles away stays", {{-1, 1, -1, 1}}, {}, {0, 0}, {{10, 0}}, {},
         {{-2, -2}, {10, 0}}},
        {"no anchors and the character's own tile: nothing", {}, {}, {3, 3}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        for (const auto& w : c.walls) nav::walls().append(w);
        const rl::Frame f = open_frame(c.cur, c.exits);
        const rl::TileSet keep = c.keep ? rl::TileSet(c.keep->begin(), c.keep->end()) : rl::TileSet{};
        EXPECT_EQ(f.finish(c.anchors, c.keep ? &keep : nullptr), c.want) << c.name;
    }
}

// ---- Armed hazard zones ---------------------------------------------------------------------------

// A waypoint inside an armed zone sends the leg into it: the route keeps its waypoints out of the zones
// as it keeps them off walls.
TEST_F(RelocateFrameTest, WaypointsAreKeptOutOfArmedZones) {
    struct Case {
        const char* name;
        std::vector<TileRect> zones;
        TilePos cur;
        Tiles anchors;
        std::optional<Tiles> keep;
        Tiles want;
    };
    const TileRect narrow{46, 50, 52, 60};  // (49, 55) is 2 tiles from its east edge
    const std::vector<Case> cases = {
        {"an anchor inside a zone moves to the nearest tile outside it", {narrow}, {55, 55}, {{49, 55}}, {},
         {{51, 53}}},
        {"an anchor beside a zone stays", {narrow}, {55, 55}, {{45, 55}}, {}, {{45, 55}}},
        {"hops inside a zone too wide to leave within the nudge radius are dropped", {{20, 80, -10, 10}}, {0, 0},
         {{100, 0}}, {}, {{90, 0}, {100, 0}}},
        {"a pinned tile inside a zone still moves out of it", {narrow}, {55, 55}, {{49, 55}}, Tiles{{49, 55}},
         {{51, 53}}},
        {"a character inside a zone walks out of it first and is kept out of it after", {narrow}, {48, 55},
         {{30, 55}, {49, 56}}, {}, {{45, 52}, {30, 55}, {51, 54}}},
    };
    for (const auto& c : cases) {
        const rl::Frame f(c.cur, {}, c.zones);
        const rl::TileSet keep = c.keep ? rl::TileSet(c.keep->begin(), c.keep->end()) : rl::TileSet{};
        EXPECT_EQ(f.finish(c.anchors, c.keep ? &keep : nullptr), c.want) << c.name;
    }
}

TEST_F(RelocateFrameTest, TheRouteKeepsOutOfTheZonesArmedForTheMap) {
    const TileRect box{0, 20, 0, 0};
    pt::publish_zones(std::make_shared<const std::vector<TileRect>>(std::vector<TileRect>{{18, 22, -2, 2}}));
    const Tiles got = route({10, 0}, box, 45);
    pt::reset_hazard_zones();
    EXPECT_EQ(got, (Tiles{{17, -3}, {0, 0}}))
        << "the sweep's east end lies in the zone: the nearest tile outside it, now the nearer end";
    EXPECT_EQ(route({10, 0}, box, 45), (Tiles{{0, 0}, {20, 0}})) << "disarmed and reset: the plain sweep";
}

// ---- Exits ----------------------------------------------------------------------------------------

TEST_F(RelocateFrameTest, TheExitSourceDropsExitsAndItsFailureOnlySwitchesTheRuleOff) {
    // A 20-tile row with nothing declared: the sweep's two ends, the nearer (first listed) first.
    const TileRect box{0, 20, 0, 0};
    std::vector<std::string> asked;
    const pt::ExitsSource recorder = [&](const std::string& region) {
        asked.push_back(region);
        return Tiles{{20, 0}};
    };
    const pt::ExitsSource broken = [](const std::string&) -> Tiles { throw std::runtime_error("no learn file"); };
    EXPECT_EQ(route({10, 0}, box, 45), (Tiles{{0, 0}, {20, 0}})) << "no recorder";
    EXPECT_EQ(route({10, 0}, box, 45, recorder), (Tiles{{0, 0}})) << "the learned exit is dropped";
    EXPECT_EQ(asked, (std::vector<std::string>{kMap}));
    EXPECT_EQ(route({10, 0}, box, 45, broken), (Tiles{{0, 0}, {20, 0}})) << "a failing recorder";
}

// ---- The pinned loop ------------------------------------------------------------------------------

TEST_F(RelocateFrameTest, PinnedPointsAreALoopFromTheNearest) {
    const Tiles pins = {{50, 50}, {10, 10}, {30, 30}};
    struct Case {
        const char* name;
        TilePos cur;
        Tiles pinned;
        Tiles want;
    };
    const std::vector<Case> cases = {
        {"from beside (10, 10)", {12, 11}, pins, {{10, 10}, {30, 30}, {50, 50}}},
        {"from beside (50, 50): the 40-tile leg back gets (20, 20)", {49, 52}, pins, {{50, 50}, {20, 20}, {10, 10}, {30, 30}}},
        {"standing on a pinned point: the next one first, the one before it last", {10, 10},
         {{30, 30}, {10, 10}, {20, 10}}, {{20, 10}, {30, 30}}},
        {"equal distances: the lowest index", {20, 20}, {{30, 30}, {10, 10}}, {{30, 30}, {10, 10}}},
        {"one pin on the character's tile comes back as itself", {12, 11}, {{12, 11}}, {{12, 11}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route(c.cur, {0, 200, 0, 200}, 45, {}, c.pinned), c.want) << c.name;
    }
}

TEST_F(RelocateFrameTest, PinnedPointsOnExitsAndWallsAreWalkedAnyway) {
    wall(70, 70, 70, 70);  // its first free neighbour (69, 69) is a learned exit
    const Tiles got = route({12, 11}, {0, 200, 0, 200}, 45, exits({{40, 40}, {69, 69}}), Tiles{{40, 40}, {70, 70}});
    EXPECT_EQ(got, (Tiles{{40, 40}, {70, 70}}));
}

TEST_F(RelocateFrameTest, ADuePointLeadsThePinnedLoop) {
    config::set("respawn_prediction", std::string("on"));
    due = {{40, 10, 12.0, "wolf"}};
    EXPECT_EQ(route({12, 11}, {0, 200, 0, 200}, 45, {}, Tiles{{50, 50}, {10, 10}, {30, 30}}),
              (Tiles{{40, 10}, {10, 10}, {30, 30}, {50, 50}}));
}

// ---- Drought count and the last word -------------------------------------------------------------

TEST_F(RelocateFrameTest, EveryCallCountsOneDroughtWhateverSourceAnswers) {
    EXPECT_EQ(rl::drought_count(), 0);
    route({12, 11}, {0, 200, 0, 200}, 45, {}, Tiles{{50, 50}});
    EXPECT_EQ(rl::drought_count(), 1) << "the pinned loop";
    route({12, 11}, {0, 200, 0, 200});
    EXPECT_EQ(rl::drought_count(), 2) << "the sweep";
    route({12, 11}, {0, 200, 0, 200}, 45, [](const std::string&) -> Tiles { throw std::runtime_error("x"); });
    EXPECT_EQ(rl::drought_count(), 3) << "a failing exit source";
}

TEST_F(RelocateFrameTest, TheRouteIsNeverEmpty) {
    struct Case {
        const char* name;
        std::vector<WallRect> walls;
        TilePos cur;
        TileRect box;
        Tiles exits;
        Tiles want;
    };
    const std::vector<Case> cases = {
        {"every waypoint walled: the box's middle, on its wall", {{-10, 110, -10, 110}}, {0, 0}, {0, 100, 0, 100}, {}, {{50, 50}}},
        {"the middle floors below zero", {{-20, 10, -20, 10}}, {0, 0}, {-5, 0, -5, 0}, {}, {{-3, -3}}},
        {"a one-tile box under the character", {}, {10, 10}, {10, 10, 10, 10}, {}, {{10, 10}}},
        {"an inverted box", {}, {10, 10}, {30, 20, 0, 40}, {}, {{25, 20}}},
        {"every waypoint an exit", {}, {5, 0}, {0, 10, 0, 0}, {{0, 0}, {10, 0}}, {{5, 0}}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        for (const auto& w : c.walls) nav::walls().append(w);
        EXPECT_EQ(route(c.cur, c.box, 45, exits(c.exits)), c.want) << c.name;
    }
}

}  // namespace
}  // namespace corvel::testing
