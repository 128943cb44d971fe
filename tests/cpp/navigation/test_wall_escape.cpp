// The inside-wall escape: the per-map switch, the rectangle to leave and the escape walk.
#include "position_fixture.h"

namespace corvel::testing {

namespace {

class WallEscapeTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        // The character moves one tile per memory read while a key is held, unless `frozen_`.
        memory_ = [this](const std::optional<std::string>&) -> std::optional<TilePos> {
            clock_->advance(0.01);
            if (!memory_on_) return std::nullopt;
            if (!held_.empty() && !frozen_) {
                if (held_ == "w") --pos_.y;
                if (held_ == "s") ++pos_.y;
                if (held_ == "a") --pos_.x;
                if (held_ == "d") ++pos_.x;
            }
            return pos_;
        };
    }
    TilePos pos_{15, 20};
    bool frozen_ = false;
    bool memory_on_ = true;
};

}  // namespace

TEST_F(WallEscapeTest, SwitchOperations) {
    nav::set_wall_escape_maps({"Swamp "});
    EXPECT_EQ(nav::wall_escape_maps(), (std::vector<std::string>{"swamp"}));
    nav::set_wall_escape_maps({"a", " ", "B"});
    EXPECT_EQ(nav::wall_escape_maps(), (std::vector<std::string>{"a", "b"}));
    nav::set_wall_escape_maps({});
    EXPECT_TRUE(nav::wall_escape_maps().empty());
    nav::enable_wall_escape_for_maps({"Cave", "  "});
    EXPECT_EQ(nav::wall_escape_maps(), (std::vector<std::string>{"cave"}));
    nav::disable_wall_escape_for_maps({"nothing"});
    EXPECT_EQ(nav::wall_escape_maps().size(), 1u);

    EXPECT_FALSE(nav::wall_escape_allowed()) << "no map known";
    place(1, 1, "Crystal Cave 2");
    EXPECT_TRUE(nav::wall_escape_allowed());
    place(1, 1, "Marsh");
    EXPECT_FALSE(nav::wall_escape_allowed());
    nav::disable_wall_escape_for_maps({});
    place(1, 1, "Crystal Cave 2");
    EXPECT_FALSE(nav::wall_escape_allowed());
}

TEST_F(WallEscapeTest, SmallestRectangleHoldingTheTile) {
    add_walls({{0, 9, 0, 9}, {5, 5, 5, 5}, {4, 4, 4, 4}, {3, 3, 3, 3}});
    EXPECT_EQ(nav::wall_rect_at(5, 5), (nav::WallRect{5, 5, 5, 5}));
    EXPECT_EQ(nav::wall_rect_at(1, 1), (nav::WallRect{0, 9, 0, 9}));
    EXPECT_EQ(nav::wall_rect_at(20, 20), std::nullopt);
}

TEST_F(WallEscapeTest, NearestEdgeFirstAndOutOnTheWallTest) {
    add_walls({{10, 30, 18, 40}});
    // West 6, east 16, north 3, south 21: north first; three steps up reach row 17, no wall.
    EXPECT_TRUE(nav::escape_wall_zone());
    EXPECT_EQ(pos_, (TilePos{15, 17}));
    EXPECT_EQ(events_, (std::vector<std::string>{"down w", "up w"}));
    const std::string text = console_.text();
    EXPECT_NE(text.find("[navigation] position (15,20) is INSIDE wall 10-30 18-40 \u2014 A* cannot plan from here; "
                        "escaping"),
              std::string::npos);
    EXPECT_NE(text.find("[navigation] wall escape: trying north"), std::string::npos);
    EXPECT_NE(text.find("[navigation] wall escape SUCCEEDED at (15,17)"), std::string::npos);
}

TEST_F(WallEscapeTest, NotInsideAnyRectangleIsDoneAtOnce) {
    EXPECT_TRUE(nav::escape_wall_zone());
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(console_.text(), "");
}

TEST_F(WallEscapeTest, StuckCandidatesGiveUpAfterFiveStillPollsEach) {
    add_walls({{12, 12, 0, 50}});
    pos_ = {12, 25};
    frozen_ = true;
    EXPECT_FALSE(nav::escape_wall_zone());
    // A one-column rectangle: west and east tie at 1, west first.
    EXPECT_EQ(events_, (std::vector<std::string>{"down a", "up a", "down d", "up d", "down w", "up w", "down s", "up s"}));
    EXPECT_NE(console_.text().find("[navigation] wall escape did not get out \u2014 replanning normally"),
              std::string::npos);
}

TEST_F(WallEscapeTest, MovingButNeverOutUsesTheWholeDeadlineOnTheFirstCandidate) {
    add_walls({{0, 1000, 0, 1000}});
    pos_ = {500, 500};
    const double t = clock::monotonic();
    EXPECT_FALSE(nav::escape_wall_zone(5.0));
    EXPECT_EQ(events_, (std::vector<std::string>{"down a", "up a"})) << "all edges tie, west first; the rest never tried";
    EXPECT_LT(pos_.x, 480);
    EXPECT_GE(clock::monotonic() - t, 5.0);
    EXPECT_LT(clock::monotonic() - t, 5.5);
}

TEST_F(WallEscapeTest, UnansweredPollsDoNotCountAsStuck) {
    add_walls({{10, 30, 18, 40}});
    place(15, 20);
    memory_on_ = false;  // no memory, and the game never answers "e"
    EXPECT_FALSE(nav::escape_wall_zone(3.0));
    EXPECT_EQ(events_, (std::vector<std::string>{"down w", "up w"}));
}

TEST_F(WallEscapeTest, StopAndPauseOfTheActionsModule) {
    add_walls({{10, 30, 18, 40}});
    movement_stopped_ = true;
    console_.clear();
    EXPECT_FALSE(nav::escape_wall_zone());
    EXPECT_EQ(events_, (std::vector<std::string>{"down w", "up w"}));
    EXPECT_EQ(console_.text().find("did not get out"), std::string::npos);

    movement_stopped_ = false;
    nav_paused_ = true;
    events_.clear();
    EXPECT_FALSE(nav::escape_wall_zone());
    EXPECT_EQ(events_, (std::vector<std::string>{"down w", "up w", "down a", "up a", "down d", "up d", "down s", "up s"}));
}

TEST_F(WallEscapeTest, AbortReleasesTheHeldKey) {
    add_walls({{10, 30, 18, 40}});
    on_check_abort_ = [] { throw ScriptExit{"Script aborted by user.", 0}; };
    EXPECT_THROW(nav::escape_wall_zone(), ScriptExit);
    EXPECT_EQ(events_, (std::vector<std::string>{"down w", "up w"}));
    EXPECT_TRUE(held_.empty());
}

}  // namespace corvel::testing
