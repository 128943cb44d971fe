// The position line handler: what counts as a position line, the wild-jump filter, the state it
// writes, the map-change work and the movement trail.
#include "position_fixture.h"

#include <utility>

#include "navigation/position_reads.h"
#include "speech/dispatch.h"

namespace corvel::testing {

namespace {

class PositionLineTest : public PositionTest {
protected:
    static TilePos here() { return nav::current_position(); }
};

}  // namespace

TEST_F(PositionLineTest, StreetCityAndBareFormsGiveTheSameTile) {
    say("Market Street;Brightwater;120;45;  Reed Marsh  ");
    EXPECT_EQ(here(), (TilePos{120, 45}));
    EXPECT_EQ(nav::current_map(), "Reed Marsh");
    nav::reset_state();
    say("120;45;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{120, 45}));
    EXPECT_EQ(nav::current_map(), "Reed Marsh");
}

TEST_F(PositionLineTest, ImplausibleAndChatShapedLinesChangeNothing) {
    say("Market;Town;10;10;Reed Marsh");
    const double t0 = nav::last_pos_time();
    clock_->advance(2.0);
    const std::vector<std::string> refused = {
        "Market;Town;11;11;1200 Old Quarry",                        // starts with a digit
        "Market;Town;11;11;Old: Quarry",                            // holds ":"
        "Market;Town;11;11;Says hello",                             // a chat prefix, any case
        "Market;Town;11;11;WHISPERS to you",
        "Market;Town;11;11;" + std::string(41, 'q'),                // 41 characters
        // Chat forms whose map field is a real map name: the text before the numbers gives them away.
        "Bob: meet me at;11;11;Old Quarry",
        "[World] Ann: gather;11;11;Reed Marsh",
        "Bob says come;11;11;Reed Marsh",
        "message from Kay;11;11;Old Quarry",
        "11;11;www.example.com",
    };
    for (const auto& line : refused) {
        say(line);
        EXPECT_EQ(here(), (TilePos{10, 10})) << line;
        EXPECT_EQ(nav::current_map(), "Reed Marsh") << line;
        EXPECT_EQ(nav::last_pos_time(), t0) << line;
    }
    EXPECT_TRUE(map_changes_.size() == 1) << "only the first line changed the map";
    // 40 characters pass; real street and city names pass.
    say("Market;Town;12;12;" + std::string(40, 'q'));
    EXPECT_EQ(nav::current_map(), std::string(40, 'q'));
    say("Saidstone Road;Replyton;13;13;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{13, 13}));
}

// What the text in front of the coordinates may hold. Street and city names carry ":" and chat words
// as places do; only the answer's shape (street and city, or nothing) and a speaker at the very start
// of the line tell chat from a position.
TEST_F(PositionLineTest, PlaceNamesWithChatWordsPassAndChatSpoofsDoNot) {
    struct Case {
        std::string before;  // the text in front of ";x;y;map"
        bool believed;
    };
    const std::vector<Case> cases = {
        {"Harbour Road;Port Said", true},
        {"Main Street;Shouts Hill", true},
        {"Harbour Road: North;Port Said", true},
        {"Market Street;Brightwater: Old Town", true},
        {"Reply Lane;Whispers End", true},
        {"Posted At Row;Message From Cove", true},
        {"Old Road;Re: Town", true},
        {"", true},  // the bare form
        {"Bob: meet me at", false},
        {"Bob: meet me;at", false},
        {"[World] Ann: gather;here", false},
        {"[World][Guild] Ann: gather;here", false},
        {"Private chat Bob says: go;now", false},
        {"Kay whispers: psst;quick", false},
        {"Bob says come", false},            // one field: not the answer's shape
        {"message from Kay", false},
        {"Market Street;Brightwater;x", false},  // three fields
    };
    for (const Case& c : cases) {
        nav::reset_state();
        say(c.before.empty() ? "21;11;Reed Marsh" : c.before + ";21;11;Reed Marsh");
        EXPECT_EQ(here() == (TilePos{21, 11}), c.believed) << c.before;
        EXPECT_EQ(nav::chat_shaped_prefix(c.before), !c.believed) << c.before;
    }
}

TEST_F(PositionLineTest, RefusalNoteIsPrintedOncePerDistinctField) {
    say("a;b;10;10;Reed Marsh");
    console_.clear();
    say("a;b;11;11;says hi");
    say("a;b;11;11;says hi");
    say("a;b;12;12;Reed Marsh");
    say("a;b;11;11;says hi");
    say("a;b;11;11;it's: here");
    EXPECT_EQ(console_lines(), (std::vector<std::string>{
                                   "[nav] ignoring non-position speech (bad map field 'says hi')",
                                   "[nav] ignoring non-position speech (bad map field \"it's: here\")",
                               }));
    EXPECT_EQ(nav::last_rejected_map(), "it's: here");
}

TEST_F(PositionLineTest, LetterCaseOfTheCurrentMapIsKeptAndIsNoMapChange) {
    say("a;b;10;10;Reed Marsh");
    map_changes_.clear();
    say("a;b;11;10;REED MARSH");
    EXPECT_EQ(nav::current_map(), "Reed Marsh");
    EXPECT_TRUE(map_changes_.empty());
    EXPECT_EQ(here(), (TilePos{11, 10}));
}

TEST_F(PositionLineTest, WildJumpFilter) {
    struct Case {
        const char* name;
        double dt;
        TilePos line;
        std::string map;
        bool dropped;
    };
    // After (10, 10) then (12, 10) on one map:
    const std::vector<Case> cases = {
        {"against the motion, far, fast", 0.5, {1, 10}, "Reed Marsh", true},
        {"exactly 8 tiles", 0.5, {4, 10}, "Reed Marsh", false},
        {"along the motion", 0.5, {21, 10}, "Reed Marsh", false},
        {"a second later", 1.0, {1, 10}, "Reed Marsh", false},
        {"another map", 0.5, {1, 10}, "Old Quarry", false},
    };
    for (const auto& c : cases) {
        nav::reset_state();
        say("a;b;10;10;Reed Marsh");
        say("a;b;12;10;Reed Marsh");
        clock_->advance(c.dt);
        say("a;b;" + std::to_string(c.line.x) + ";" + std::to_string(c.line.y) + ";" + c.map);
        EXPECT_EQ(here() == (TilePos{12, 10}), c.dropped) << c.name;
    }
    // The last step a single tile: not moving, accepted.
    nav::reset_state();
    say("a;b;10;10;Reed Marsh");
    say("a;b;11;10;Reed Marsh");
    say("a;b;1;10;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{1, 10}));
    // No position yet in the run: nothing to compare with.
    nav::reset_state();
    say("a;b;1;10;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{1, 10}));
}

// A same-map line far behind the motion is a late line of the walk, dropped, unless it is the game's
// answer to something that moves the character that far: a respawn after a death (wherever it puts the
// character), or a crossing into a map of the same name (a jump no walk makes between two lines),
// which ends the walks and lets the walking keys up as a new name does.
TEST_F(PositionLineTest, TheRespawnAndASameNameCrossingPassTheJumpFilter) {
    struct Case {
        const char* what;
        int from_x;  // the walk went (from_x, 10) then (from_x + 2, 10), then the line (1, 10)
        bool death;  // the game said the character died before the line
        bool believed, crossing;
    } cases[] = {
        {"a late line 11 tiles back", 10, false, false, false},
        {"the respawn 11 tiles back", 10, true, true, false},
        {"the respawn 41 tiles back", 40, true, true, false},
        {"a crossing into the other map of the name, 41 tiles back", 40, false, true, true},
    };
    for (const Case& c : cases) {
        nav::reset_state();
        say("a;b;" + std::to_string(c.from_x) + ";10;Reed Marsh");
        say("a;b;" + std::to_string(c.from_x + 2) + ";10;Reed Marsh");
        clock_->advance(0.05);
        if (c.death) nav::note_death_heard();
        clock_->advance(0.04);
        std::vector<std::string> held{"a"};
        auto seam = keyboard::release_movement_keys_hook().install([&] { return std::exchange(held, {}); });
        const long long jumps = nav::map_jump_generation();
        say("a;b;1;10;Reed Marsh");
        EXPECT_EQ(here() == (TilePos{1, 10}), c.believed) << c.what;
        EXPECT_EQ(nav::map_jump_generation() != jumps, c.crossing) << c.what;
        EXPECT_EQ(held.empty(), c.crossing) << c.what;
    }
    // Only the first line after the death is the respawn's: a wild one after it is dropped again.
    nav::reset_state();
    say("a;b;10;10;Reed Marsh");
    say("a;b;12;10;Reed Marsh");
    nav::note_death_heard();
    clock_->advance(0.01);
    say("a;b;20;10;Reed Marsh");
    say("a;b;22;10;Reed Marsh");
    say("a;b;11;10;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{22, 10}));
}

TEST_F(PositionLineTest, ThreeWildLinesAreDroppedAndTheFourthBelieved) {
    say("a;b;10;10;Reed Marsh");
    say("a;b;12;10;Reed Marsh");
    shared_state::game_disconnected.set();
    const double t = nav::last_pos_time();
    for (int i = 0; i < 3; ++i) {
        say("a;b;1;10;Reed Marsh");
        EXPECT_EQ(here(), (TilePos{12, 10}));
        EXPECT_EQ(nav::pos_reject_streak(), i + 1);
        EXPECT_EQ(nav::last_pos_time(), t);
    }
    // A dropped line is not believed, so it does not count as the game answering again.
    EXPECT_TRUE(shared_state::game_disconnected.is_set());
    say("a;b;1;10;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{1, 10}));
    EXPECT_EQ(nav::pos_reject_streak(), 0);
    EXPECT_FALSE(shared_state::game_disconnected.is_set());
}

TEST_F(PositionLineTest, RepeatedTileAdvancesTheTimesAndStopsTheMotion) {
    say("a;b;10;10;Reed Marsh");
    say("a;b;12;10;Reed Marsh");
    clock_->advance(0.2);
    say("a;b;12;10;Reed Marsh");
    // The game answered the position key: a sign of life whether or not the character moved.
    EXPECT_EQ(nav::pos_live_time(), clock::monotonic());
    EXPECT_EQ(nav::last_pos_time(), clock::monotonic());
    EXPECT_EQ(nav::spoken_pos_time(), clock::monotonic());
    // The recent motion is now zero: a wild line cannot be dropped.
    say("a;b;1;10;Reed Marsh");
    EXPECT_EQ(here(), (TilePos{1, 10}));
}

TEST_F(PositionLineTest, MapChangeWorkRunsInOrderAndTheFirstLineOfARunIsAMapChange) {
    say("a;b;10;10;Reed Marsh");
    EXPECT_EQ(map_changes_, (std::vector<std::string>{"->Reed Marsh"}));
    EXPECT_EQ(mapid_cleared_, 1);
    EXPECT_EQ(nav::walls_map(), "Reed Marsh") << "the walls were made current (none found)";
    say("a;b;11;10;Reed Marsh");
    EXPECT_EQ(mapid_cleared_, 1);
    say("a;b;40;50;Old Quarry");
    EXPECT_EQ(map_changes_, (std::vector<std::string>{"->Reed Marsh", "Reed Marsh->Old Quarry"}));
    EXPECT_EQ(mapid_cleared_, 2);
    EXPECT_EQ(calibrated_, (std::vector<std::string>{"10,10,Reed Marsh", "11,10,Reed Marsh", "40,50,Old Quarry"}));
    EXPECT_EQ(notified_, calibrated_);
}

// The game walks the character on over the new map while a direction key is down, and the arrival tile
// may lie a step from the gate back: the crossing's own line lets the walking keys up, before the walk
// polls again. A map only now known (the run's first line, a name read afresh) is no crossing.
TEST_F(PositionLineTest, TheLineOfACrossingLetsTheWalkingKeysUpAtOnce) {
    struct Case {
        const char* what;
        std::string before;  // the map known when the line comes
        std::string line;
        bool let_go;
    } cases[] = {
        {"into another map", "Reed Marsh", "a;b;97;42;Old Quarry", true},
        {"into another map of the same name", "Reed Marsh", "a;b;97;42;Reed Marsh", true},
        {"a step on the same map", "Reed Marsh", "a;b;11;20;Reed Marsh", false},
        {"the same map in other letters", "Reed Marsh", "a;b;11;20;REED MARSH", false},
        {"the first map heard", "", "a;b;11;20;Old Quarry", false},
        {"a chat line naming another map", "Reed Marsh", "Bob: meet me at;11;20;Old Quarry", false},
    };
    for (const Case& c : cases) {
        place(10, 20, c.before);
        std::vector<std::string> held{"d"};
        auto seam = keyboard::release_movement_keys_hook().install([&] { return std::exchange(held, {}); });
        say(c.line);
        EXPECT_EQ(held.empty(), c.let_go) << c.what;
    }
}

TEST_F(PositionLineTest, WallLoadErrorStoresThePositionButSkipsTheRecorderAndPatrol) {
    say("a;b;10;10;Reed Marsh");
    map_changes_.clear();
    notified_.clear();
    auto seam = nav::ensure_mapwall_hook().install([](std::string_view) -> bool { throw std::runtime_error("disk gone"); });
    EXPECT_ANY_THROW(nav::handle_position_line("a;b", "40", "50", "Old Quarry"));
    EXPECT_EQ(here(), (TilePos{40, 50}));
    EXPECT_EQ(nav::current_map(), "Old Quarry");
    EXPECT_TRUE(map_changes_.empty());
    EXPECT_TRUE(notified_.empty());
}

TEST_F(PositionLineTest, TrailLinesNameTheOldMapAndFollowTheSettingReadOnce) {
    settings({{"log_level", "debug"}});
    say("a;b;10;10;Reed Marsh");
    say("a;b;12;9;Reed Marsh");
    say("a;b;12;9;Reed Marsh");  // no change: no line
    say("a;b;50;60;Old Quarry");
    std::vector<std::string> moves;
    for (const auto& l : file_lines())
        if (l.find("(0,0)") != std::string::npos || l.find(") -> (") != std::string::npos) moves.push_back(l);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_NE(moves[0].find("(0,0) -> (10,10)  d=(+10,+10)  ?  via spoken"), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find("(10,10) -> (12,9)  d=(+2,-1)  Reed Marsh  via spoken"), std::string::npos) << moves[1];
    EXPECT_NE(moves[2].find("(12,9) -> (50,60)  d=(+38,+51)  Reed Marsh  via spoken"), std::string::npos) << moves[2];

    // Read once per process: switching it off later changes nothing.
    config::set("log_movement", std::string("off"));
    EXPECT_TRUE(nav::movement_logging_enabled());
    nav::detail::reset_process_state_for_tests();
    EXPECT_FALSE(nav::movement_logging_enabled());
    config::set("log_movement", std::string(" YES "));
    EXPECT_FALSE(nav::movement_logging_enabled());
}

TEST_F(PositionLineTest, HandlerIsRegisteredOnceAndHearsDispatchedLines) {
    nav::install_position_handler();
    nav::install_position_handler();
    int mine = 0;
    for (const auto& h : speech::handlers())
        if (h.pattern->pattern() == nav::POSITION_LINE_PATTERN) ++mine;
    EXPECT_EQ(mine, 1);
    speech::dispatch("   Market;Town;77;88;Reed Marsh   ");
    EXPECT_EQ(here(), (TilePos{77, 88}));
    speech::dispatch("You have 120;45 gold");  // not a position line shape
    EXPECT_EQ(here(), (TilePos{77, 88}));
}

TEST_F(PositionLineTest, RunResetKeepsTheProcessLongValues) {
    say("a;b;10;10;Reed Marsh");
    say("a;b;11;11;says hi");
    const double spoken = nav::spoken_pos_time();
    nav::reset_state();
    EXPECT_EQ(here(), (TilePos{0, 0}));
    EXPECT_EQ(nav::current_map(), "");
    EXPECT_EQ(nav::last_pos_time(), 0.0);
    EXPECT_EQ(nav::pos_live_time(), 0.0);
    EXPECT_EQ(nav::spoken_pos_time(), spoken);
    EXPECT_EQ(nav::last_rejected_map(), "says hi");
}

}  // namespace corvel::testing
