// Position reads: the non-blocking poll, the blocking fresh read under query_lock, and refresh_map.
#include <thread>

#include "position_fixture.h"

namespace corvel::testing {

namespace {

class PositionReadsTest : public PositionTest {
protected:
    // The game answers a press of "e" (a moment later) with this line.
    void answer_e_with(const std::string& line, int from_press = 1) {
        on_press_ = [this, line, from_press](const std::string& key) {
            if (key != "e") return;
            if (++presses_ < from_press) return;
            clock_->advance(0.01);
            say(line);
        };
    }
    int presses_ = 0;
};

}  // namespace

TEST_F(PositionReadsTest, RefreshMapPressesOnceASecondUntilASpokenLineNamesTheMap) {
    EXPECT_EQ(nav::refresh_map(0), "");
    EXPECT_EQ(keys_, (std::vector<std::string>{"e"})) << "a time-out of 0 still presses once";
    keys_.clear();
    EXPECT_EQ(nav::refresh_map(), "");
    EXPECT_EQ(keys_.size(), 12u);

    place(10, 10, "Reed Marsh");
    keys_.clear();
    // The first press is answered by a memory read of another thread (a time, no name); the third by
    // the game's spoken line.
    on_press_ = [this](const std::string&) {
        ++presses_;
        clock_->advance(0.01);
        if (presses_ == 1) shared_state::position().last_pos_time = clock::monotonic();
        if (presses_ == 3) say("a;b;40;41;Old Quarry");
    };
    EXPECT_EQ(nav::refresh_map(), "Old Quarry");
    EXPECT_EQ(keys_.size(), 3u);
}

TEST_F(PositionReadsTest, RefreshMapThatTimesOutLeavesTheNameEmptyUntilALaterLine) {
    place(10, 10, "Reed Marsh");
    EXPECT_EQ(nav::refresh_map(2.0), "");
    EXPECT_EQ(nav::current_map(), "");
    say("a;b;11;10;Reed Marsh");
    EXPECT_EQ(nav::current_map(), "Reed Marsh");
}

TEST_F(PositionReadsTest, PingFromMemoryStepsAndJumps) {
    struct Case {
        const char* name;
        TilePos before, memory;
        bool jump;
    };
    const std::vector<Case> cases = {
        {"25 tiles on one axis is a map change", {100, 100}, {125, 100}, true},
        {"24 tiles on each axis is a step", {100, 100}, {124, 76}, false},
        {"an unknown old tile is never a jump", {0, 100}, {300, 100}, false},
    };
    for (const auto& c : cases) {
        place(c.before.x, c.before.y, "Reed Marsh");
        keys_.clear();
        reader_resets_ = 0;
        console_.clear();
        memory_ = [m = c.memory](const std::optional<std::string>&) { return m; };
        clock_->advance(1.0);
        nav::ping_position();
        EXPECT_EQ(nav::current_position(), c.memory) << c.name;
        auto& f = shared_state::position();
        EXPECT_EQ((TilePos{f.prev_x.load(), f.prev_y.load()}), c.before) << c.name;
        EXPECT_EQ(nav::pos_live_time(), clock::monotonic()) << c.name;
        EXPECT_EQ(nav::current_map(), "Reed Marsh") << c.name;
        EXPECT_EQ(reader_resets_, c.jump ? 1 : 0) << c.name;
        EXPECT_EQ(keys_, c.jump ? std::vector<std::string>{"e"} : std::vector<std::string>{}) << c.name;
        const std::string line = "[navigation] position jumped (" + std::to_string(c.before.x) + "," +
                                 std::to_string(c.before.y) + ") -> (" + std::to_string(c.memory.x) + "," +
                                 std::to_string(c.memory.y) +
                                 ") \u2014 too far to be a step, so the map has changed; asking the game which one\n";
        EXPECT_EQ(console_.text(), c.jump ? line : "") << c.name;
    }
    ASSERT_FALSE(reader_maps_.empty());
    EXPECT_EQ(reader_maps_.back(), std::optional<std::string>("Reed Marsh"));
}

TEST_F(PositionReadsTest, PingWithTheSameTileOnlyAdvancesTheTime) {
    place(100, 100);
    const double live = nav::pos_live_time();
    memory_ = [](const std::optional<std::string>&) { return TilePos{100, 100}; };
    clock_->advance(3.0);
    nav::ping_position();
    EXPECT_EQ(nav::last_pos_time(), clock::monotonic());
    EXPECT_EQ(nav::pos_live_time(), live);
    EXPECT_TRUE(keys_.empty());
}

TEST_F(PositionReadsTest, PingWithoutMemoryPressesOnceAndDoesNotWait) {
    place(100, 100);
    memory_ = [](const std::optional<std::string>&) -> std::optional<TilePos> { throw std::runtime_error("agent"); };
    const double t = clock::monotonic();
    nav::ping_position();
    EXPECT_EQ(keys_, (std::vector<std::string>{"e"}));
    EXPECT_EQ(clock::monotonic(), t);
    nav::reset_state();
    memory_ = nullptr;
    nav::ping_position();
    ASSERT_FALSE(reader_maps_.empty());
    EXPECT_EQ(reader_maps_.back(), std::nullopt) << "no map name: the reader is asked without one";
}

TEST_F(PositionReadsTest, FreshReadFromMemoryAcceptsAnyDistanceQuietly) {
    place(100, 100);
    memory_ = [](const std::optional<std::string>&) { return TilePos{140, 100}; };
    console_.clear();
    EXPECT_EQ(nav::get_position_fresh(), (TilePos{140, 100}));
    EXPECT_EQ(console_.text(), "");
    EXPECT_EQ(reader_resets_, 0);
    EXPECT_TRUE(keys_.empty());
}

TEST_F(PositionReadsTest, FreshReadAnswersFromAYoungPositionWithoutPressing) {
    place(100, 100);
    clock_->advance(0.2);
    EXPECT_EQ(nav::get_position_fresh(), (TilePos{100, 100}));
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(aborts_checked_, 0);
    clock_->advance(0.1);
    EXPECT_EQ(nav::get_position_fresh(0), std::nullopt) << "attempts 0 presses nothing";
    EXPECT_TRUE(keys_.empty());
}

TEST_F(PositionReadsTest, FreshReadPressesAndTakesTheSpokenReply) {
    place(100, 100);
    clock_->advance(5.0);
    answer_e_with("a;b;101;100;Reed Marsh", 2);
    EXPECT_EQ(nav::get_position_fresh(), (TilePos{101, 100}));
    EXPECT_EQ(keys_.size(), 2u);

    keys_.clear();
    on_press_ = nullptr;
    clock_->advance(5.0);
    const double t = clock::monotonic();
    EXPECT_EQ(nav::get_position_fresh(), std::nullopt);
    EXPECT_EQ(keys_.size(), 2u);
    EXPECT_NEAR(clock::monotonic() - t, 1.2, 0.06);
}

TEST_F(PositionReadsTest, QueryLockIsHeldForThePressButNotAcrossTheAbortPump) {
    place(100, 100);
    clock_->advance(5.0);
    std::vector<bool> held_in_pump, held_in_press;
    on_check_abort_ = [&] { held_in_pump.push_back(shared_state::query_lock.held_by_current_thread()); };
    on_press_ = [&](const std::string&) { held_in_press.push_back(shared_state::query_lock.held_by_current_thread()); };
    EXPECT_EQ(nav::get_position_fresh(), std::nullopt);
    EXPECT_EQ(held_in_pump, (std::vector<bool>{false, false}));
    EXPECT_EQ(held_in_press, (std::vector<bool>{true, true}));
    EXPECT_FALSE(shared_state::query_lock.locked());
}

TEST_F(PositionReadsTest, LoginWalkOfADisconnectGetsQueryLockWhileTheReaderWaitsInThePump) {
    place(100, 100);
    clock_->advance(5.0);
    // The reader parks in the abort pump (a disconnect); the ladder's login walk on another thread needs
    // query_lock for its own queries and must get it, or the two would wait for each other for ever.
    bool login_got_lock = false;
    on_check_abort_ = [&] {
        if (aborts_checked_ != 1) return;
        std::thread login([&] {
            if (shared_state::query_lock.acquire(true, 2.0)) {
                login_got_lock = true;
                shared_state::query_lock.release();
            }
        });
        login.join();
    };
    answer_e_with("a;b;101;100;Reed Marsh");
    EXPECT_EQ(nav::get_position_fresh(), (TilePos{101, 100}));
    EXPECT_TRUE(login_got_lock);
}

}  // namespace corvel::testing
