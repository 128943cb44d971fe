// Recording: the switch, the pinned region, walkable learning with its clearing radius, learned exit
// squares, deny rectangles, the duplicate test and the pin.
#include <gtest/gtest.h>

#include "recorder_fixture.h"

namespace corvel::testing {
namespace {

class RecordingTest : public RecorderTest {
protected:
    void set(const char* key, const std::string& value) { config::set(key, value); }
};

TEST_F(RecordingTest, OffByDefaultAndOffMeansNothingChanges) {
    on_map("Reed Marsh");
    wr::record_walkable(1, 1);
    wr::note_map_change("Reed Marsh", "Brightwater", nav::TilePos{0, 57});
    EXPECT_TRUE(wr::detail::store().empty());
    EXPECT_TRUE(wr::detail::dirty().empty());
    EXPECT_EQ(wr::detail::last_transition().time, 0.0);
    wr::record_blocked(3, 3);
    EXPECT_TRUE(wr::detail::store().empty());
}

TEST_F(RecordingTest, OnlySamplesOnThePinnedRegionAreLearned) {
    wr::enable_wall_recording();  // map unknown: enabled, nothing pinned
    EXPECT_TRUE(wr::detail::enabled());
    EXPECT_EQ(wr::detail::region(), std::nullopt);
    wr::record_walkable(1, 1);
    EXPECT_TRUE(wr::detail::store().empty());

    on_map("Old Quarry");
    wr::enable_wall_recording("Reed Marsh");  // re-pins
    wr::record_walkable(2, 2);
    EXPECT_TRUE(wr::walkable_tiles("Reed Marsh").empty()) << "a sample on another map, e.g. a restock trip";
    on_map("REED MARSH");
    wr::record_walkable(3, 3);
    EXPECT_EQ(wr::walkable_tiles("Reed Marsh"), tiles({{3, 3}})) << "names compared ignoring case";
    EXPECT_TRUE(is_dirty("Reed Marsh"));

    wr::disable_wall_recording();
    EXPECT_FALSE(wr::detail::enabled());
    EXPECT_EQ(wr::detail::region(), "Reed Marsh") << "the pin stays";
    EXPECT_FALSE(is_dirty("Reed Marsh")) << "disabling saves the region";
    wr::record_walkable(4, 4);
    EXPECT_EQ(wr::walkable_tiles("Reed Marsh"), tiles({{3, 3}}));
}

TEST_F(RecordingTest, TheRegionKeyFollowsTheWallAlias) {
    nav::declare_wall_alias("  Reed MARSH ", "1200 Reed Marsh.wall");
    EXPECT_EQ(wr::detail::canon(std::string("reed marsh")), "1200 Reed Marsh.wall");
    EXPECT_EQ(wr::detail::canon(std::string(" Old Quarry ")), " Old Quarry ") << "no alias: exactly as passed";
    EXPECT_EQ(wr::detail::canon(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(wr::detail::canon(std::string("")), "");
    on_map("Reed Marsh");
    wr::enable_wall_recording();
    EXPECT_EQ(wr::detail::region(), "1200 Reed Marsh.wall");
}

TEST_F(RecordingTest, WalkingClearsBlockedCountsOnItsRowAndColumn) {
    learn_file_holds("Marsh", R"({"blocked":[[10,10,4],[11,10,4],[12,10,4],[10,8,4],[9,9,4],[13,10,4],[10,11,4]],
                                  "exits":[[10,11]]})");
    set("wall_recorder_walk_clear_radius", "2");
    on_map("Marsh");
    wr::enable_wall_recording("Marsh", false);
    wr::record_walkable(10, 10);
    auto rec = record_of("Marsh");
    std::vector<nav::TilePos> left;
    for (const auto& [t, c] : rec.blocked) left.push_back(t);
    std::sort(left.begin(), left.end(), [](auto a, auto b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    // (9, 9) is diagonal, (13, 10) three away, (10, 11) an exit: they keep their counts.
    EXPECT_EQ(left, (std::vector<nav::TilePos>{{9, 9}, {10, 11}, {13, 10}}));

    for (const char* radius : {"0", "-3", "many"}) {
        wr::detail::reset_for_tests();
        set("wall_recorder_walk_clear_radius", radius);
        wr::enable_wall_recording("Marsh", false);
        wr::record_walkable(10, 10);
        EXPECT_EQ(record_of("Marsh").blocked.size(), 6u) << radius;
    }
}

TEST_F(RecordingTest, TunablesReadAfreshWithDefaultsForNonIntegers) {
    auto t = wr::detail::tunables();
    EXPECT_EQ(std::vector<long long>({t.promote, t.flush_secs, t.compile_secs, t.exit_dilate, t.walk_clear_radius}),
              std::vector<long long>({2, 30, 120, 1, 0}));
    set("wall_recorder_promote", "two");
    set("wall_recorder_exit_dilate", "-4");
    t = wr::detail::tunables();
    EXPECT_EQ(t.promote, 2);
    EXPECT_EQ(t.exit_dilate, -4) << "not clamped";
}

// ---- Exits ----

TEST_F(RecordingTest, LeavingThePinnedRegionLearnsADilatedSquare) {
    learn_file_holds("A", R"({"blocked":[[10,20,5],[30,30,5]]})");
    on_map("A");
    wr::enable_wall_recording("A");
    wr::note_map_change("A", "B", nav::TilePos{10, 20});
    EXPECT_EQ(*wr::exits_for("A"), square(10, 20, 1));
    EXPECT_EQ(record_of("A").blocked.size(), 1u) << "an exit tile is never a wall";
    EXPECT_TRUE(is_dirty("A"));
    wr::note_map_change("B", "A", nav::TilePos{50, 50});
    EXPECT_FALSE(has_record("B")) << "leaving another map teaches nothing";

    struct Case {
        const char* dilate;
        std::size_t tiles;
    } cases[] = {{"0", 1}, {"2", 25}, {"-1", 0}};
    for (const auto& c : cases) {
        wr::detail::reset_for_tests();
        set("wall_recorder_exit_dilate", c.dilate);
        wr::enable_wall_recording("A");
        wr::note_map_change("A", "B", nav::TilePos{0, 0});
        EXPECT_EQ(wr::exits_for("A")->size(), c.tiles) << c.dilate;
        EXPECT_TRUE(is_dirty("A")) << c.dilate << ": marked dirty even when nothing was taught";
    }
    EXPECT_TRUE(wr::exits_for("A")->empty());
    set("wall_recorder_exit_dilate", "1");
    wr::note_map_change("A", "B", nav::TilePos{0, 0});
    EXPECT_TRUE(wr::exits_for("A")->count({-1, -1})) << "exits are not bounded";
}

TEST_F(RecordingTest, AnExitIsKeptUnderTheOldMapsOwnKey) {
    wr::enable_wall_recording("Reed Marsh");
    wr::note_map_change("REED MARSH", "Brightwater", nav::TilePos{1, 1});
    EXPECT_EQ(wr::exits_for("REED MARSH")->size(), 9u);
    EXPECT_TRUE(wr::exits_for("Reed Marsh")->empty());
}

TEST_F(RecordingTest, UnpinnedLearnsEveryMapLeftAndPinsTheFirstNewMap) {
    learn_file_holds("Old Quarry", R"({"walkable":[[60,2]]})");
    wr::enable_wall_recording();
    wr::note_map_change("Brightwater", "Old Quarry", nav::TilePos{57, 89});
    EXPECT_EQ(*wr::exits_for("Brightwater"), square(57, 89, 1));
    EXPECT_EQ(wr::detail::region(), "Old Quarry");
    EXPECT_EQ(wr::walkable_tiles("Old Quarry"), tiles({{60, 2}})) << "its learn file was loaded";
    wr::note_map_change("Old Quarry", "Crystal Cave", nav::TilePos{70, 70});
    wr::note_map_change("Crystal Cave", "Old Quarry", nav::TilePos{30, 48});
    EXPECT_EQ(wr::detail::region(), "Old Quarry") << "once pinned, never re-pinned";
    EXPECT_FALSE(has_record("Crystal Cave"));
    EXPECT_EQ(wr::exits_for("Old Quarry")->size(), 9u);
}

TEST_F(RecordingTest, APositionReportFirstPinsAndTheWalkersReportThenTeachesNothing) {
    wr::enable_wall_recording();
    wr::note_map_change("A", "B");  // the position handler's report: no exit tile
    EXPECT_EQ(wr::detail::region(), "B");
    EXPECT_FALSE(has_record("A"));
    wr::note_map_change("A", "B", nav::TilePos{5, 5});  // A is no longer the pinned region
    EXPECT_FALSE(has_record("A"));
}

TEST_F(RecordingTest, ADuplicateStillLearnsItsExit) {
    wr::enable_wall_recording("A");
    wr::note_map_change("A", "B", nav::TilePos{5, 5});
    clock_->advance(1.9);
    wr::note_map_change("A", "B", nav::TilePos{8, 8});
    EXPECT_EQ(*wr::exits_for("A"), [&] {
        auto both = square(5, 5, 1);
        for (auto t : square(8, 8, 1)) both.insert(t);
        return both;
    }());
    const auto t = wr::detail::last_transition();
    EXPECT_EQ(t.old_key, "A");
    EXPECT_EQ(t.new_key, "B");
    EXPECT_EQ(t.time, clock::monotonic());
}

TEST_F(RecordingTest, ADuplicateWithinTwoSecondsDoesNotPin) {
    wr::enable_wall_recording();
    wr::note_map_change("X", "Y");
    wr::enable_wall_recording();  // map still unknown: unpinned again, the last change remembered
    ASSERT_EQ(wr::detail::region(), std::nullopt);
    clock_->advance(1.0);
    wr::note_map_change("X", "Y");
    EXPECT_EQ(wr::detail::region(), std::nullopt);
    clock_->advance(2.0);  // 2.0 s after the previous report: no duplicate
    wr::note_map_change("X", "Y");
    EXPECT_EQ(wr::detail::region(), "Y");

    wr::reset_run_state();  // forgets the last change
    wr::enable_wall_recording();
    wr::note_map_change("X", "Y");
    EXPECT_EQ(wr::detail::region(), "Y");
}

TEST_F(RecordingTest, DenyRectangles) {
    struct Case {
        const char* setting;
        std::vector<wr::TileRect> rects;
    } cases[] = {
        {"", {}},
        {"100-110 5-9; 40 7", {{100, 110, 5, 9}, {40, 40, 7, 7}}},
        {"  110-100 9-5 ;; ", {{100, 110, 5, 9}}},
        {"100-110; 40 7", {{40, 40, 7, 7}}},           // one token
        {"abc 7; 1-2-3 4; 40 7", {{40, 40, 7, 7}}},    // not a number; three numbers
        {"-5 7; 3 4 5; 1 2", {{1, 1, 2, 2}}},          // negative; three tokens
        {"1\t-\t2 3", {}},
    };
    for (const auto& c : cases) {
        set("wall_recorder_exit_deny", c.setting);
        EXPECT_EQ(wr::detail::exit_deny_rects(), c.rects) << c.setting;
    }

    set("wall_recorder_exit_deny", "110-100 5-9; 40 7");
    wr::enable_wall_recording("Farm");
    for (nav::TilePos t : {nav::TilePos{105, 9}, nav::TilePos{40, 7}}) {
        clock_->advance(3);
        wr::note_map_change("Farm", "Town", t);
    }
    EXPECT_TRUE(wr::exits_for("Farm")->empty()) << "a death or teleport inside a hazard is no exit";
    clock_->advance(3);
    wr::note_map_change("Farm", "Town", nav::TilePos{111, 9});
    EXPECT_EQ(*wr::exits_for("Farm"), square(111, 9, 1));
}

}  // namespace
}  // namespace corvel::testing
