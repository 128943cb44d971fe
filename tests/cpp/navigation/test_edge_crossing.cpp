// The pure rules of leaving a map: which learned exit tile to aim at for a direction, the order of
// the sideways search along a walled edge, the approach budget, and one slide along the edge against
// a simulated character (each held key moves it one tile per poll unless the tile is refused).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "navigation/edge_slide.h"
#include "navigation/learned_exits.h"
#include "navigation/walk_off_map.h"
#include "navigation/walk_state.h"
#include "position_fixture.h"

namespace corvel::testing {

namespace {

// One crossing upward from (395, 4): the recorder's 3 x 3 square around it.
std::vector<TilePos> square(int cx, int cy) {
    std::vector<TilePos> out;
    for (int x = cx - 1; x <= cx + 1; ++x)
        for (int y = cy - 1; y <= cy + 1; ++y) out.push_back({x, y});
    return out;
}

}  // namespace

TEST(LearnedExitChoice, AimsAtTheNearestTileOfTheFarEdgeBeyondTheCharacter) {
    struct Case {
        const char* what;
        std::vector<TilePos> tiles;
        const char* direction;
        int cx, cy;
        long long reach;
        std::optional<TilePos> aim;
    } cases[] = {
        {"top edge, not in line", square(395, 4), "up", 392, 4, 60, TilePos{394, 3}},
        {"in line with the open stretch however far", square(395, 4), "North", 395, 40, 60, std::nullopt},
        {"aim not above the character", square(395, 4), "up", 392, 2, 60, std::nullopt},
        {"nothing learned", {}, "up", 392, 4, 60, std::nullopt},
        {"bottom edge: greatest y", square(50, 118), "south", 40, 112, 60, TilePos{49, 119}},
        {"bottom edge, aim above", square(50, 118), "down", 40, 119, 60, std::nullopt},
        {"left edge: least x", square(1, 57), "WEST", 5, 50, 60, TilePos{0, 56}},
        {"right edge: greatest x", square(158, 12), "east", 155, 20, 60, TilePos{159, 13}},
        {"right edge in line (same row)", square(158, 12), "right", 140, 12, 60, std::nullopt},
        {"distance equal to the reach is accepted", square(158, 12), "east", 99, 73, 60, TilePos{159, 13}},
        {"one beyond the reach is not", square(158, 12), "east", 98, 73, 60, std::nullopt},
        {"reach 0 answers nothing", square(158, 12), "east", 150, 20, 0, std::nullopt},
        {"a word outside the eight", square(158, 12), "sideways", 140, 20, 60, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nav::exit_toward(c.tiles, c.direction, c.cx, c.cy, c.reach), c.aim) << c.what;
}

TEST(LearnedExitChoice, OnlyTilesOnTheExtremeEdgeCountNotTheNearerOnesInside) {
    // A learned square on the top edge far away, and one deep inside the map right next to the character.
    std::vector<TilePos> tiles = square(100, 2);
    for (const TilePos& t : square(20, 50)) tiles.push_back(t);
    EXPECT_EQ(nav::exit_toward(tiles, "up", 22, 52, 200), (TilePos{99, 1}));
}

TEST(LearnedExitChoice, TheRecorderIsAskedWithLoadingAndTheReachIsReadAtEveryCall) {
    Seams seams;
    std::vector<std::pair<std::string, bool>> asked;
    seams.install(nav::learned_exits_hook(), [&](const std::string& map, bool load) {
        asked.emplace_back(map, load);
        return square(158, 12);
    });
    config::set("exit_aim_max_tiles", "60");
    EXPECT_EQ(nav::known_exit_toward("Reed Marsh", "east", 155, 20), (TilePos{159, 13}));
    config::set("exit_aim_max_tiles", "5");
    EXPECT_EQ(nav::known_exit_toward("Reed Marsh", "east", 155, 20), std::nullopt) << "7 tiles away";
    config::set("exit_aim_max_tiles", "60");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::pair<std::string, bool>{"Reed Marsh", true}));

    seams.install(nav::learned_exits_hook(), [](const std::string&, bool) -> std::vector<TilePos> {
        throw std::runtime_error("learn file unreadable");
    });
    EXPECT_EQ(nav::known_exit_toward("Reed Marsh", "east", 140, 20), std::nullopt);
}

TEST(EdgeSearchOrder, StepsOutwardAndDropsASideThatDidNotMove) {
    struct Outcome {
        bool moved;
        int want, step;
    };
    struct Case {
        const char* what;
        std::vector<bool> moves;     // the outcome of each try in turn
        std::vector<Outcome> tries;  // what the search asked, in order
    } cases[] = {
        {"every try moves: +1, -2, +3, -4",
         {true, true, true, true},
         {{true, 1, 1}, {true, -1, -2}, {true, 2, 3}, {true, -2, -4}}},
        {"a failed +1 drops every positive offset; -1 comes next with a step of -1",
         {false, true, true},
         {{false, 1, 1}, {true, -1, -1}, {true, -2, -1}}},
        {"a failed side after moving restarts at the smallest offset left, possibly a step of 0",
         {true, true, false, true},
         {{true, 1, 1}, {true, -1, -2}, {false, 2, 3}, {true, -1, 0}}},
    };
    for (const auto& c : cases) {
        nav::EdgeSearch search;
        std::vector<Outcome> seen;
        for (bool moved : c.moves) {
            auto t = search.next();
            ASSERT_TRUE(t) << c.what;
            seen.push_back({moved, t->want, t->step});
            moved ? search.moved(t->want) : search.failed(t->want);
        }
        ASSERT_EQ(seen.size(), c.tries.size()) << c.what;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].want, c.tries[i].want) << c.what << " try " << i;
            EXPECT_EQ(seen[i].step, c.tries[i].step) << c.what << " try " << i;
        }
    }
}

TEST(EdgeSearchOrder, TheListHoldsTenEachWayAndRunsOutWhenBothSidesFailed) {
    nav::EdgeSearch search;
    ASSERT_EQ(search.offsets().size(), 20u);
    EXPECT_EQ(search.offsets().front(), 1);
    EXPECT_EQ(search.offsets().back(), -10);
    search.failed(search.next()->want);  // +1 fails
    search.failed(search.next()->want);  // -1 fails
    EXPECT_FALSE(search.next());
}

TEST(EdgeCrossingBudget, TheApproachGetsAtLeastAMinuteAndAtMostFive) {
    struct Case {
        int distance;
        double budget;
    } cases[] = {{0, 60.0}, {10, 60.0}, {50, 60.0}, {100, 120.0}, {250, 300.0}, {300, 300.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(nav::off_map_approach_budget(c.distance), c.budget) << c.distance;
}

TEST(EdgeCrossingTables, EveryDirectionKeyHasAPairAlongItsEdge) {
    struct Case {
        const char* word;
        const char* key;
        const char* plus;
        const char* minus;
    } cases[] = {{"up", "w", "d", "a"}, {"south", "s", "d", "a"}, {"west", "a", "s", "w"}, {"right", "d", "s", "w"}};
    for (const auto& c : cases) {
        ASSERT_EQ(nav::dir_key(c.word), std::optional<std::string>(c.key)) << c.word;
        const auto pair = nav::perp_keys(c.key);
        ASSERT_TRUE(pair) << c.word;
        EXPECT_EQ(pair->first, c.plus) << c.word;
        EXPECT_EQ(pair->second, c.minus) << c.word;
    }
}

// One slide against a simulated character standing against an edge.
class SlideTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        memory_ = [this](const std::optional<std::string>&) -> std::optional<TilePos> { return at_; };
        // The game answers the position request during the pause that follows it.
        sleep_ = [this](double s) {
            clock_->advance(s);
            if (s == nav::SLIDE_POLL_PAUSE) {
                ++polls_;
                step();
                place(at_.x, at_.y);
            }
        };
        place(at_.x, at_.y);
    }

    void step() {
        if (held_.empty() || moves_left_ == 0) return;
        const TilePos s = nav::key_step(held_);
        const TilePos next{at_.x + s.x, at_.y + s.y};
        if (refused_.count({next.x, next.y})) return;
        at_ = next;
        if (moves_left_ > 0) --moves_left_;
    }

    TilePos at_{0, 57};
    int moves_left_ = -1;  // -1: no limit
    int polls_ = 0;
    std::set<std::pair<int, int>> refused_;
    const std::pair<std::string, std::string> along_left_edge_{"s", "w"};
};

TEST_F(SlideTest, NoTilesAsksNothingAndPressesNothing) {
    EXPECT_TRUE(nav::slide_along_edge(along_left_edge_, 0));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(polls_, 0);
}

TEST_F(SlideTest, ANegativeCountHoldsTheSecondKeyUntilTheCountIsCovered) {
    EXPECT_TRUE(nav::slide_along_edge(along_left_edge_, -3));
    EXPECT_EQ(at_, (TilePos{0, 54}));
    EXPECT_EQ(events_, (std::vector<std::string>{"down w", "up w"}));
    EXPECT_EQ(polls_, 3) << "the hold ends at the poll that sees the count covered";
}

TEST_F(SlideTest, ACharacterThatCannotMoveHoldsTheWholeBudgetAndAnswersFalse) {
    refused_ = {{0, 58}};
    const double t0 = clock::monotonic();
    EXPECT_FALSE(nav::slide_along_edge(along_left_edge_, 1));
    EXPECT_EQ(events_, (std::vector<std::string>{"down s", "up s"}));
    // 1.45 s of budget in polls of 0.15 s: the key stays down for all of them.
    EXPECT_EQ(polls_, 10);
    EXPECT_GE(clock::monotonic() - t0, nav::SLIDE_BASE_HOLD + nav::SLIDE_HOLD_PER_TILE);
}

TEST_F(SlideTest, PartOfTheWayStillCountsAsMovedAfterHoldingToTheDeadline) {
    moves_left_ = 2;
    EXPECT_TRUE(nav::slide_along_edge(along_left_edge_, 5));
    EXPECT_EQ(at_, (TilePos{0, 59}));
    EXPECT_EQ(polls_, 22) << "1.0 s + 5 x 0.45 s, polled every 0.15 s";
}

TEST_F(SlideTest, AnErrorWhileTheKeyIsDownStillLetsGoOfIt) {
    memory_ = [](const std::optional<std::string>&) -> std::optional<TilePos> {
        throw std::runtime_error("agent gone");
    };
    keypress_ = [](std::string_view) { throw std::runtime_error("agent gone"); };
    EXPECT_THROW(nav::slide_along_edge(along_left_edge_, 2), std::runtime_error);
    EXPECT_EQ(events_, (std::vector<std::string>{"down s", "up s"}));
}

}  // namespace corvel::testing
