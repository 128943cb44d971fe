// The kill heat map's store: buckets, first-use loads, flushes, the files it sets aside, the writes
// it retries, the names it keeps in memory only, region keys and the elite tally.
#include "heat_fixture.h"

namespace corvel::testing {
namespace {

using Entries = std::vector<std::pair<std::pair<int, int>, long long>>;
using Lines = std::vector<std::string>;

TEST_F(HeatTest, KillsLandInTheirFloorDividedBucket) {
    struct Case {
        int x, y;
        std::pair<int, int> bucket;
    } cases[] = {{0, 0, {0, 0}},    {19, 19, {0, 0}},  {20, 0, {1, 0}},    {39, 40, {1, 2}},
                 {-1, 5, {-1, 0}},  {-20, -21, {-1, -2}}, {-21, 0, {-2, 0}}};
    for (const auto& c : cases) {
        pt::detail::reset_heat_for_tests();
        pt::note_kill(c.x, c.y, "Reed Marsh");
        EXPECT_EQ(entries(pt::hotspots_for("Reed Marsh")), (Entries{{c.bucket, 1}})) << c.x << "," << c.y;
    }
    pt::hot_flush();
    EXPECT_EQ(text_of(heat_file()), platform("{\n\"-2,0\": 1\n}"));
}

TEST_F(HeatTest, FileEntriesComeFirstThenBucketsInTheOrderOfTheirFirstKill) {
    write("Reed Marsh.hotspots.json", R"({"5,5": 2, "0,3": 1})");
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {100, 100}, {45, 1}, {1, 1}}) pt::note_kill(x, y, "Reed Marsh");
    EXPECT_EQ(entries(pt::hotspots_for("Reed Marsh")), (Entries{{{5, 5}, 3}, {{0, 3}, 1}, {{0, 0}, 2}, {{2, 0}, 1}}));
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(HeatTest, AFlushWritesOnlyChangedMapsAndMakesTheFolderWhenItWritesOne) {
    const fs::path folder = map_dir_ / "not yet";
    nav::detail::set_map_data_dir_for_tests(folder);
    pt::hotspots_for("Reed Marsh");  // read, not changed
    pt::hot_flush();
    EXPECT_FALSE(fs::exists(folder)) << "nothing dirty: no folder, no file";

    pt::note_kill(45, 210, "Reed Marsh");
    pt::note_kill(41, 199, "Reed Marsh");
    pt::note_kill(50, 205, "Reed Marsh");
    pt::hot_flush();
    EXPECT_EQ(text_of(folder / "Reed Marsh.hotspots.json"), platform("{\n\"2,9\": 1,\n\"2,10\": 2\n}"));
    EXPECT_TRUE(pt::detail::hot_dirty_keys().empty());

    fs::remove(folder / "Reed Marsh.hotspots.json");
    pt::hot_flush();
    EXPECT_FALSE(fs::exists(folder / "Reed Marsh.hotspots.json")) << "written once per change";
    pt::note_kill(1, 1, "Reed Marsh");
    pt::hot_flush();
    EXPECT_TRUE(fs::exists(folder / "Reed Marsh.hotspots.json"));
}

TEST_F(HeatTest, AMapIsReadOnceAndHotspotsForHandsOutACopy) {
    write("Reed Marsh.hotspots.json", R"({"1,1": 4})");
    const pt::HotspotMap before = pt::hotspots_for("Reed Marsh");
    write("Reed Marsh.hotspots.json", R"({"9,9": 9})");
    pt::note_kill(25, 25, "Reed Marsh");
    EXPECT_EQ(entries(before), (Entries{{{1, 1}, 4}})) << "a copy does not follow later kills";
    EXPECT_EQ(entries(pt::hotspots_for("Reed Marsh")), (Entries{{{1, 1}, 5}})) << "the file is not read again";
}

TEST_F(HeatTest, ABrokenFileLoadsWhatCameBeforeTheFaultWithOneConsoleLine) {
    struct Case {
        const char* name;
        const char* text;
        Entries want;
    } cases[] = {
        {"three-part key", R"({"0,0": 1, "0,1": 2, "0,1,2": 3, "0,3": 4})", {{{0, 0}, 1}, {{0, 1}, 2}}},
        {"list at the top", "[[0, 0]]", {}},
        {"not JSON", "{\"0,0\"", {}},
    };
    for (const auto& c : cases) {
        pt::detail::reset_heat_for_tests();
        console_.clear();
        write("Reed Marsh.hotspots.json", c.text);
        EXPECT_EQ(entries(pt::hotspots_for("Reed Marsh")), c.want) << c.name;
        pt::hotspots_for("Reed Marsh");
        const Lines lines = console_lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].rfind("[patrol] hotspots load failed for 'Reed Marsh': ", 0), 0u) << lines[0];
        EXPECT_GT(lines[0].size(), std::string("[patrol] hotspots load failed for 'Reed Marsh': ").size());
    }
}

TEST_F(HeatTest, ABrokenFileIsSetAsideWithALogLineBeforeItsFirstRewrite) {
    const std::string broken = R"({"0,0": 1, "0,1": 2, "0,1,2": 3, "0,3": 4})";
    write("Reed Marsh.hotspots.json", broken);
    pt::note_kill(5, 70, "Reed Marsh");
    EXPECT_EQ(text_of(heat_file()), broken) << "nothing is written before a flush";
    pt::hot_flush();
    const fs::path aside = heat_file().string() + ".broken";
    EXPECT_EQ(text_of(aside), broken);
    EXPECT_EQ(text_of(heat_file()), platform("{\n\"0,0\": 1,\n\"0,1\": 2,\n\"0,3\": 1\n}"));
    EXPECT_EQ(patrol_lines(), (Lines{"unreadable heat map for 'Reed Marsh' kept as " + text::repr(aside.string())}));

    // Once aside, later rewrites replace the new file and leave the copy alone.
    pt::note_kill(5, 70, "Reed Marsh");
    pt::hot_flush();
    EXPECT_EQ(text_of(aside), broken);
    EXPECT_EQ(patrol_lines().size(), 1u);
}

TEST_F(HeatTest, AFailedWriteStaysDirtyAndIsRetriedAMinuteLaterOrAtExit) {
    struct Case {
        const char* name;
        double wait;       // after the failure, with the way cleared
        bool at_exit;
        bool written;
    } cases[] = {
        {"a flush within the minute leaves it", 59.0, false, false},
        {"a flush after the minute writes it", 60.0, false, true},
        {"the exit routine writes it at once", 1.0, true, true},
    };
    for (const auto& c : cases) {
        pt::detail::reset_heat_for_tests();
        console_.clear();
        pt::note_kill(1, 1, "Reed Marsh");    // loaded while nothing is there
        fs::create_directories(heat_file());  // then a folder where the file goes: the replace fails
        pt::hot_flush();
        const Lines failed = console_with("WRITE FAILED");
        ASSERT_EQ(failed.size(), 1u) << c.name;
        EXPECT_EQ(failed[0].rfind("[patrol] hotspots WRITE FAILED for 'Reed Marsh': ", 0), 0u) << failed[0];
        EXPECT_EQ(pt::detail::hot_dirty_keys(), std::set<std::string>{"Reed Marsh"}) << c.name;

        fs::remove_all(heat_file());
        clock_->advance(c.wait);
        if (c.at_exit) {
            pt::hot_flush_at_exit();
        } else {
            pt::hot_flush();
        }
        EXPECT_EQ(fs::exists(heat_file()), c.written) << c.name;
        EXPECT_EQ(pt::detail::hot_dirty_keys().empty(), c.written) << c.name;
        EXPECT_EQ(console_with("WRITE FAILED").size(), 1u) << c.name << ": no second try, no second line";
        if (c.written) {
            EXPECT_EQ(text_of(heat_file()), platform("{\n\"0,0\": 1\n}"));
        }
        std::error_code ec;
        fs::remove_all(heat_file(), ec);
    }
}

TEST_F(HeatTest, OneMapThatCannotBeWrittenDoesNotStopTheOthers) {
    pt::note_kill(1, 1, "Bog");
    fs::create_directories(heat_file("Bog"));
    pt::note_kill(1, 1, "Reed Marsh");
    pt::note_kill(1, 1, "Zeta");
    pt::hot_flush_at_exit();
    EXPECT_TRUE(fs::exists(heat_file("Reed Marsh")));
    EXPECT_TRUE(fs::exists(heat_file("Zeta")));
    EXPECT_EQ(console_with("WRITE FAILED for 'Bog'").size(), 1u);
    EXPECT_EQ(pt::detail::hot_dirty_keys(), std::set<std::string>{"Bog"});
}

TEST_F(HeatTest, ANameThatCannotBeAFileNameIsCountedInMemoryOnlyWithOneLine) {
    const std::vector<std::string> names = {"../evil", "a/b", "..", "c:x", "a\x01" "b"};
    for (const std::string& name : names) {
        pt::note_kill(1, 1, name);
        pt::note_kill(1, 1, name);
        EXPECT_EQ(entries(pt::hotspots_for(name)), (Entries{{{0, 0}, 2}})) << name;
        EXPECT_EQ(pt::hot_path(name), std::nullopt) << name;
    }
    pt::hot_flush();
    pt::hot_flush_at_exit();
    const Lines lines = patrol_lines();
    ASSERT_EQ(lines.size(), names.size()) << "one line per name, however often it is used";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "heat map for '../evil' is kept in memory only: the map name cannot be a file name");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(map_dir_), {}), std::vector<fs::path>{map_dir_ / "index.json"})
        << "no file written in the map-data folder";
    EXPECT_FALSE(fs::exists(map_dir_.parent_path() / "evil.hotspots.json"));
    EXPECT_TRUE(pt::detail::hot_dirty_keys().empty()) << "nothing left to write";
    EXPECT_TRUE(console_with("WRITE FAILED").empty());
}

TEST_F(HeatTest, TwoSpellingsShareAFileOnlyThroughAWallAlias) {
    pt::note_kill(1, 1, "Reed Marsh");
    pt::note_kill(1, 1, "reed marsh");
    pt::hot_flush();
    EXPECT_TRUE(fs::exists(heat_file("Reed Marsh")));
    EXPECT_TRUE(fs::exists(heat_file("reed marsh")));

    pt::detail::reset_heat_for_tests();
    nav::declare_wall_alias("Reed Marsh", "101 Reed Marsh");
    EXPECT_EQ(pt::hot_canon(" REED marsh"), "101 Reed Marsh");
    EXPECT_EQ(pt::hot_canon("Old Quarry "), "Old Quarry ") << "no alias: exactly as passed";
    EXPECT_EQ(pt::hot_canon(""), "");
    pt::note_kill(1, 1, "Reed Marsh");
    pt::note_kill(1, 1, "reed marsh");
    pt::hot_flush();
    EXPECT_EQ(text_of(heat_file("101 Reed Marsh")), platform("{\n\"0,0\": 2\n}"));
    EXPECT_EQ(pt::hot_path("101 Reed Marsh"), heat_file("101 Reed Marsh"));
}

TEST_F(HeatTest, EveryKillClosesTheOpenApproachAndAnEmptyMapRecordsNothingElse) {
    pt::note_hunt_start("m1", 12.0);
    pt::note_kill(1, 1, "");
    pt::HuntLedger ledger = pt::hunt_ledger();
    EXPECT_EQ(ledger.open, std::nullopt);
    EXPECT_EQ(ledger.bands[10][0], 1) << "closed as won";
    EXPECT_TRUE(pt::detail::hot_store_copy().empty());
    EXPECT_TRUE(pt::detail::hot_dirty_keys().empty());

    pt::note_hunt_start("m2", 3.0);
    pt::note_kill(1, 1, "Reed Marsh");
    ledger = pt::hunt_ledger();
    EXPECT_EQ(ledger.open, std::nullopt);
    EXPECT_EQ(ledger.bands[0][0], 1);
}

TEST_F(HeatTest, TheEliteTallyCountsRawTilesOnTheExclusiveGroundBoundsIncluded) {
    zones({{"elite", 10, 20, 10, 20}, {"elite", 50, 60, 50, 60}, {"normal", 55, 70, 55, 70}, {"normal", 100, 130, 0, 30}});
    struct Kill {
        int x, y;
    } kills[] = {{10, 10}, {20, 20}, {21, 10}, {15, 9}, {55, 55}, {110, 5}};  // (55, 55) is overlapped ground
    for (const auto& k : kills) pt::note_kill(k.x, k.y, "Reed Marsh");
    EXPECT_EQ(pt::elite_tally("Reed Marsh"), (std::array<long long, 2>{2, 4}));

    pt::note_kill(1, 1, "Old Quarry");  // no elite ground there
    EXPECT_EQ(pt::elite_tally("Old Quarry"), std::nullopt);
    EXPECT_EQ(pt::elite_tallies().size(), 1u);
}

TEST_F(HeatTest, EveryFailedLoadKeepsItsOwnBrokenCopy) {
    const std::string first = R"({"0,0": 1, "0,1,2": 3})", second = "{\"0,0\"";
    const fs::path one = heat_file().string() + ".broken", two = heat_file().string() + ".broken.2";
    write("Reed Marsh.hotspots.json", first);
    pt::note_kill(5, 5, "Reed Marsh");
    pt::hot_flush();
    pt::detail::reset_heat_for_tests();  // a later process finds its file broken again
    write("Reed Marsh.hotspots.json", second);
    pt::note_kill(5, 5, "Reed Marsh");
    pt::hot_flush();
    EXPECT_EQ(text_of(one), first) << "the older copy is never written over";
    EXPECT_EQ(text_of(two), second);
    EXPECT_EQ(text_of(heat_file()), platform("{\n\"0,0\": 1\n}"));
    ASSERT_FALSE(patrol_lines().empty());
    EXPECT_EQ(patrol_lines().back(), "unreadable heat map for 'Reed Marsh' kept as " + text::repr(two.string()));
}

TEST_F(HeatTest, AMemberWithNumbersOutOfRangeIsSkippedWithOneLineAndTheFileKeptBeforeItsRewrite) {
    const std::string stored = R"({"0,0": 4, "0,1": 9223372036854775807, "107374183,0": 1, "0,2": 1e300, "0,3": 2})";
    write("Reed Marsh.hotspots.json", stored);
    EXPECT_EQ(entries(pt::hotspots_for("Reed Marsh")), (Entries{{{0, 0}, 4}, {{0, 3}, 2}}));
    EXPECT_TRUE(console_with("hotspots load failed").empty()) << "the rest of the file read";
    const Lines lines = patrol_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "heat map for 'Reed Marsh': skipped 3 bucket(s) with numbers out of range "
                        "(first \"0,1\": 9223372036854775807)");
    pt::note_kill(5, 5, "Reed Marsh");
    pt::hot_flush();
    EXPECT_EQ(text_of(heat_file().string() + ".broken"), stored);
    EXPECT_EQ(text_of(heat_file()), platform("{\n\"0,0\": 5,\n\"0,3\": 2\n}"));
}

TEST_F(HeatTest, AKillBeyondAnyMapIsNotCountedAndSaysSo) {
    pt::note_kill(2'000'000'000, 5, "Reed Marsh");
    pt::note_kill(5, -2'000'000'000, "Reed Marsh");
    EXPECT_TRUE(pt::detail::hot_dirty_keys().empty());
    EXPECT_TRUE(pt::hotspots_for("Reed Marsh").empty());
    EXPECT_EQ(patrol_lines(), (Lines{"kill at tile (2000000000,5) lies beyond any map \u2014 not counted in the heat map"}));
}

}  // namespace
}  // namespace corvel::testing
