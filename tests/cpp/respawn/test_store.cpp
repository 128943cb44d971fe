// The spawn store on disk: what a spawns file loads as, the file text, the save cadence, the files
// that could not be read, names that cannot be file names, the exit save and the run reset.
#include "respawn_fixture.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

TEST_F(SpawnTest, AMapWithoutAFileStartsEmptyAndItsFirstObservationWritesAnEmptySlotsObject) {
    scan({});
    EXPECT_TRUE(lines_with("loaded").empty());
    EXPECT_TRUE(lines_with("could not").empty());
    EXPECT_EQ(read(spawns_file()), "{\n \"v\": 1,\n \"slots\": {}\n}");
}

TEST_F(SpawnTest, OnlyTheGoodEntryOfAFileLoadsAndTheLoadLineCountsIt) {
    put("Marsh", R"({"v": 1, "slots": {
        "abc": {"name": "Bat", "tile": [1, 2]},
        "-3": {"name": "Bat"},
        "-4": {"name": "Bat", "tile": [1, 2], "samples": [10, "x"]},
        "-5": {"name": "Wolf", "tile": [7.5, 8], "seen_count": 2.7}}})");
    rs::detail::load_region("Marsh");
    const auto slots = rs::detail::slots_of("Marsh");
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].first, -5);
    EXPECT_EQ(slots[0].second.name, "Wolf");
    EXPECT_EQ(slots[0].second.tile_x, 7.5);
    EXPECT_EQ(slots[0].second.seen_count, 2);  // cut toward zero
    EXPECT_EQ(lines(), (Lines{"loaded 1 known spawn points for 'Marsh' (0 with a learned clock)"}));
}

TEST_F(SpawnTest, StoredListsKeepTheirRangeAndTheNewestTwelve) {
    struct Case {
        const char* samples;
        const char* rekill;
        std::vector<double> want_samples, want_rekill;
    } cases[] = {
        {"[3.0, 150.0, 400.0]", "[3.0, 500.0, 950.0]", {150.0}, {500.0}},
        {"[5, 300]", "[5, 900]", {5.0, 300.0}, {5.0, 900.0}},
        {"[11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]", "null",
         {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}, {}},
    };
    for (const auto& c : cases) {
        rs::detail::reset_for_tests();
        put("Marsh", std::string(R"({"slots": {"-9": {"name": "Bat", "tile": [1, 2], "samples": )") + c.samples +
                         R"(, "rekill": )" + c.rekill + "}}}");
        rs::detail::load_region("Marsh");
        EXPECT_EQ(slot(-9).samples, c.want_samples) << c.samples;
        EXPECT_EQ(slot(-9).rekill, c.want_rekill) << c.rekill;
    }
}

TEST_F(SpawnTest, AnUnreadableFileIsLoggedOnceSetAsideBeforeTheFirstWriteAndNotReadAgain) {
    put("Marsh", "not json at all");
    rs::detail::load_region("Marsh");
    rs::detail::load_region("Marsh");
    ASSERT_EQ(lines_with("could not load").size(), 1u);
    EXPECT_EQ(lines_with("could not load")[0].rfind("could not load spawn data for 'Marsh': ", 0), 0u);
    EXPECT_EQ(read(spawns_file()), "not json at all");  // nothing written yet

    scan({{-9, "Bat", 1, 1}});
    EXPECT_EQ(read(fs::path(spawns_file().string() + ".broken")), "not json at all");
    EXPECT_EQ(read(spawns_file()), "{\n \"v\": 1,\n \"slots\": {}\n}");
    EXPECT_EQ(lines_with("kept as").size(), 1u);
}

TEST_F(SpawnTest, AFileNestedTwentyThousandDeepIsUnreadableAndSetAside) {
    const std::string deep = R"({"v": 1, "slots": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
    put("Marsh", deep);
    rs::detail::load_region("Marsh");
    ASSERT_EQ(lines_with("could not load").size(), 1u);
    scan({{-9, "Bat", 1, 1}});
    EXPECT_EQ(read(fs::path(spawns_file().string() + ".broken")), deep);
    EXPECT_EQ(read(spawns_file()), "{\n \"v\": 1,\n \"slots\": {}\n}");
}

TEST_F(SpawnTest, TheFileTextIsIndentedByOneAsciiOnlyAndLeavesThinSlotsOut) {
    rs::SpawnSlot thin = learned("Bat", {}, {40.0});
    thin.seen_count = 1;  // one sighting and no sample: not worth a line, bounds or not
    rs::SpawnSlot wolf = learned("W\xC3\xB6lf \"red\"", {65.04, 70.0}, {}, 12.26, -3.0);
    rs::SpawnSlot seen_twice = learned("Bat", {});
    rs::detail::set_slots("Marsh", {{-3, thin}, {-9, wolf}, {-12, seen_twice}});
    rs::detail::save_region("Marsh", true);
    EXPECT_EQ(read(spawns_file()),
              "{\n \"v\": 1,\n \"slots\": {\n"
              "  \"-9\": {\n   \"name\": \"W\\u00f6lf \\\"red\\\"\",\n   \"tile\": [\n    12.3,\n    -3.0\n   ],\n"
              "   \"samples\": [\n    65.0,\n    70.0\n   ],\n   \"rekill\": [],\n   \"seen_count\": 2\n  },\n"
              "  \"-12\": {\n   \"name\": \"Bat\",\n   \"tile\": [\n    0.0,\n    0.0\n   ],\n"
              "   \"samples\": [],\n   \"rekill\": [],\n   \"seen_count\": 2\n  }\n }\n}");
}

TEST_F(SpawnTest, ANameInDamagedUtf8IsWrittenWithAReplacementCharacter) {
    rs::detail::set_slots("Marsh", {{-9, learned("Bat\xFF", {60.0})}});
    rs::detail::save_region("Marsh", true);
    EXPECT_NE(read(spawns_file()).find("\"name\": \"Bat\\ufffd\""), std::string::npos) << read(spawns_file());
}

TEST_F(SpawnTest, AFileWrittenLoadsBackToTheSameLearnedSlots) {
    rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {60.0, 61.5, 62.0}, {90.0}, 4.5, 6.0)},
                                    {-4, learned("Bat", {}, {}, 1.0, 2.0)}});
    rs::detail::save_region("Marsh", true);
    const auto before = rs::detail::slots_of("Marsh");
    rs::detail::reset_for_tests();
    rs::detail::load_region("Marsh");
    EXPECT_EQ(rs::detail::slots_of("Marsh"), before);
}

TEST_F(SpawnTest, SavesComeAtMostOnceAMinuteUnlessForced) {
    struct Step {
        double advance;
        bool force;
        bool writes;
    } steps[] = {{0.0, false, true}, {30.0, false, false}, {0.0, true, true}, {59.9, false, false},
                 {0.1, false, true}};
    for (const auto& s : steps) {
        clock_->advance(s.advance);
        std::error_code ec;
        fs::remove(spawns_file(), ec);
        rs::detail::save_region("Marsh", s.force);
        EXPECT_EQ(fs::exists(spawns_file()), s.writes) << "after +" << s.advance << " force " << s.force;
    }
}

TEST_F(SpawnTest, AFailedSaveIsLoggedThrottledAndRetriedAMinuteLater) {
    rs::detail::set_slots("Marsh", {{-9, learned("Wolf", {60.0})}});
    fs::create_directories(spawns_file());  // a folder where the file should be: the rename fails
    rs::detail::save_region("Marsh");
    clock_->advance(30.0);
    rs::detail::save_region("Marsh");
    ASSERT_EQ(lines_with("could not save").size(), 1u);
    EXPECT_EQ(lines_with("could not save")[0].rfind("could not save spawn data: ", 0), 0u);
    fs::remove_all(spawns_file());
    clock_->advance(30.0);
    rs::detail::save_region("Marsh");
    EXPECT_NE(read(spawns_file()).find("\"-9\""), std::string::npos);
}

TEST_F(SpawnTest, ANameThatCannotBeAFileNameIsLearnedInMemoryOnlyWithOneLine) {
    for (const char* name : {"../evil", "a/b", "..", "c:x"}) {
        scan({{-9, "Bat", 1, 1}}, 0, 0, name);
        scan({{-9, "Bat", 1, 1}}, 0, 0, name);
        EXPECT_TRUE(has_slot(-9, name)) << name;
        EXPECT_EQ(rs::detail::spawns_path(name), std::nullopt) << name;
    }
    ASSERT_EQ(lines_with("kept in memory only").size(), 4u);
    EXPECT_EQ(lines_with("kept in memory only")[0],
              "spawn data for '../evil' is kept in memory only: the map name cannot be a file name");
    EXPECT_FALSE(fs::exists(map_dir_.parent_path() / "evil.spawns.json"));
    EXPECT_TRUE(fs::is_empty(map_dir_));
}

TEST_F(SpawnTest, APaddedNameKeepsItsSpacesAsTheKeyAndLosesThemInTheFileName) {
    scan({{-9, "Bat", 1, 1}}, 0, 0, " Marsh ");
    EXPECT_TRUE(has_slot(-9, " Marsh "));
    EXPECT_TRUE(rs::detail::slots_of("Marsh").empty());
    EXPECT_TRUE(fs::exists(spawns_file("Marsh")));
    EXPECT_EQ(rs::detail::spawns_path(""), (map_dir_ / "unknown.spawns.json").string());
}

TEST_F(SpawnTest, TheExitRoutineWritesOnlyMapsChangedSinceTheirLastSave) {
    scan({{-9, "Bat", 1, 1}});                      // saved at once (first save of the map)
    scan({{-9, "Bat", 1, 1}}, 0, 0, "Reeds");       // another map, saved too
    clock_->advance(10.0);
    scan({{-9, "Bat", 1, 1}});                      // seen again: changed, within the minute
    std::error_code ec;
    fs::remove(spawns_file("Marsh"), ec);
    fs::remove(spawns_file("Reeds"), ec);
    rs::save_at_exit();
    EXPECT_NE(read(spawns_file("Marsh")).find("\"seen_count\": 2"), std::string::npos);
    EXPECT_FALSE(fs::exists(spawns_file("Reeds")));  // nothing learned there since its save
}

TEST_F(SpawnTest, ResetClearsPresenceAndKeepsWhatWasLearned) {
    rs::SpawnSlot s = learned("Wolf", {60.0}, {90.0});
    s.last_seen = 5.0;
    s.absent = 2;
    s.died_at = 7.0;
    s.vanished = true;
    s.last_kill_at = 7.0;
    s.no_spawn_at = 8.0;
    rs::detail::set_slots("Marsh", {{-9, s}});
    rs::detail::set_telemetry({3, 2, {1.0}, 4, 5});
    rs::reset();
    rs::SpawnSlot want = learned("Wolf", {60.0}, {90.0});
    want.last_kill_at = 7.0;
    want.no_spawn_at = 8.0;
    EXPECT_EQ(slot(-9), want);
    EXPECT_EQ(rs::detail::telemetry(), rs::Telemetry{});
    EXPECT_TRUE(rs::detail::loaded("Marsh"));
}

}  // namespace
}  // namespace corvel::testing
