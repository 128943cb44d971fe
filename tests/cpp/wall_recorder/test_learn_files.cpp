// Learn files: the round trip, the file format, what makes a file unreadable, names that lead out of
// the folder, the dirty mark after a failed write, and flushing every dirty region.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "recorder_fixture.h"

namespace corvel::testing {
namespace {

class LearnFileTest : public RecorderTest {};

TEST_F(LearnFileTest, WriteReloadGivesTheSameRecord) {
    // A record carrying every member: blocked counts only ever come from an earlier file.
    learn_file_holds("Reed Marsh", R"({"walkable":[[1,1]],"blocked":[[7,7,3],[8,7,1],[2,2,2]],"exits":[]})");
    on_map("Reed Marsh");
    wr::enable_wall_recording("Reed Marsh", false);
    wr::record_walkable(2, 2);  // walked: leaves the blocked counts
    wr::record_walkable(-5, 40);
    wr::note_map_change("Reed Marsh", "Brightwater", nav::TilePos{0, 57});
    const wr::RegionRecord before = record_of("Reed Marsh");
    ASSERT_EQ(before.blocked.size(), 2u);
    ASSERT_EQ(before.exits.size(), 9u);

    wr::detail::flush_json("Reed Marsh");
    EXPECT_FALSE(is_dirty("Reed Marsh"));
    wr::detail::reset_for_tests();  // a new process: the file is all that is left
    ASSERT_FALSE(has_record("Reed Marsh"));
    EXPECT_EQ(wr::proven_walkable_for("Reed Marsh"), before.walkable);
    EXPECT_EQ(record_of("Reed Marsh"), before);
    EXPECT_FALSE(is_dirty("Reed Marsh")) << "a freshly loaded record is clean";
}

TEST_F(LearnFileTest, TheFileIsOneCompactLineWithSixKeysInOrder) {
    wr::RegionRecord rec;
    rec.walkable = tiles({{1, 2}});
    rec.exits = tiles({{3, 4}});
    EXPECT_EQ(wr::detail::encode_learn_file("abc", rec, 1700000000.25),
              R"({"region":"abc","version":1,"walkable":[[1,2]],"blocked":[],"exits":[[3,4]],"updated":1700000000.25})");
    rec.blocked[{5, 6}] = 3;
    EXPECT_EQ(wr::detail::encode_learn_file("Marais \xc3\xa9t\xc3\xa9", rec, 1.5),
              R"({"region":"Marais \u00e9t\u00e9","version":1,"walkable":[[1,2]],"blocked":[[5,6,3]],"exits":[[3,4]],"updated":1.5})");

    on_map("abc");
    wr::enable_wall_recording("abc");
    wr::record_walkable(1, 2);
    const double before = clock::wall_time();
    wr::detail::flush_json("abc");
    const std::string text = read(learn_file("abc"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto doc = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"region", "version", "walkable", "blocked", "exits", "updated"}));
    EXPECT_TRUE(doc["updated"].is_number_float());
    EXPECT_GE(doc["updated"].get<double>(), before - 1);
}

TEST_F(LearnFileTest, ReadingRules) {
    const wr::RegionRecord blank;
    wr::RegionRecord three_four;
    three_four.walkable = tiles({{3, 4}});
    wr::RegionRecord every_member = three_four;
    every_member.blocked[{9, 9}] = 9;
    every_member.exits = tiles({{1, 1}});
    struct Case {
        const char* name;
        std::string bytes;
        wr::RegionRecord expect;
    } cases[] = {
        {"fraction and digit text", R"({"walkable":[[3.9,4],["3","4"]]})", three_four},
        {"no blocked, version 2", R"({"version":2,"walkable":[[3,4]]})", three_four},
        {"other keys ignored", R"({"region":"elsewhere","walkable":[[3,4]],"extra":{}})", three_four},
        // A bad entry costs only itself: the entries around it and the other members are kept.
        {"three items in a walkable entry", R"({"walkable":[[3,4],[1,2,3]],"blocked":[[9,9,9]],"exits":[[1,1]]})",
         every_member},
        {"two items in a blocked entry", R"({"walkable":[[3,4]],"blocked":[[1,2]]})", three_four},
        {"text that is no number", R"({"walkable":[["x",4],[3,4]]})", three_four},
        {"null item", R"({"walkable":[[null,4]]})", blank},
        {"entry not an array", R"({"walkable":[7,[3,4]],"blocked":[[9,9,9]],"exits":[[1,1],"x"]})", every_member},
        {"member not an array", R"({"walkable":{"3":4},"exits":[[1,1]]})", [] {
             wr::RegionRecord r;
             r.exits = {{1, 1}};
             return r;
         }()},
        {"top level not an object", R"([[3,4]])", blank},
        {"not JSON", "{walkable", blank},
        {"byte-order mark", "\xEF\xBB\xBF{\"walkable\":[[3,4]]}", blank},
        {"not UTF-8", "{\"region\":\"\xff\",\"walkable\":[[3,4]]}", blank},
        {"coordinate beyond a tile", R"({"walkable":[[99999999999,4]]})", blank},
    };
    for (const auto& c : cases) {
        wr::detail::reset_for_tests();
        learn_file_holds("Map", c.bytes);
        EXPECT_EQ(wr::proven_walkable_for("Map"), c.expect.walkable) << c.name;
        EXPECT_EQ(record_of("Map"), c.expect) << c.name;
        EXPECT_TRUE(has_record("Map")) << c.name;
        EXPECT_EQ(read(learn_file("Map")), c.bytes) << c.name << ": the file stays until the key is flushed";
    }
    wr::detail::reset_for_tests();
    learn_file_holds("Map", R"({"blocked":[[1,1,2],[1,1,5]]})");
    wr::detail::load_region("Map");
    EXPECT_EQ(record_of("Map").blocked.at({1, 1}), 5) << "of two entries for one tile the later wins";
}

TEST_F(LearnFileTest, KeysThatLeadOutOfTheFolderNameNoFile) {
    write("sub/x.learn.json", R"({"walkable":[[1,1]]})");
    for (const std::string key : {"sub/x", "..", "C:x", "a\\b"}) {
        EXPECT_TRUE(wr::proven_walkable_for(key).empty()) << key;
        EXPECT_TRUE(has_record(key)) << key;
    }
    // A pinned region whose name is no file name: learned in memory, never written, nothing printed.
    on_map("sub/x");
    wr::enable_wall_recording("sub/x");
    wr::record_walkable(4, 4);
    console_.clear();
    wr::detail::flush_json("sub/x");
    wr::flush_at_exit();
    EXPECT_EQ(read(map_dir_ / "sub" / "x.learn.json"), R"({"walkable":[[1,1]]})");
    EXPECT_EQ(folder(), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(console_.text(), "");
}

TEST_F(LearnFileTest, CleanOrUnknownRecordsWriteNothing) {
    fs::remove_all(map_dir_);
    wr::detail::flush_json("Nowhere");
    learn_file_holds("Clean", R"({"walkable":[[1,1]]})");
    const auto stamp = fs::last_write_time(learn_file("Clean"));
    wr::detail::load_region("Clean");
    wr::detail::flush_json("Clean");
    wr::flush_at_exit();
    EXPECT_EQ(folder(), (std::vector<std::string>{"Clean.learn.json"}));
    EXPECT_EQ(fs::last_write_time(learn_file("Clean")), stamp);
}

TEST_F(LearnFileTest, AFailedWriteKeepsTheDirtyMarkUntilAWriteSucceeds) {
    on_map("Quarry");
    wr::enable_wall_recording("Quarry");
    wr::record_walkable(10, 10);
    // The target is a folder: the temporary file is written, the replace is refused.
    fs::create_directories(learn_file("Quarry"));
    console_.clear();
    wr::detail::flush_json("Quarry");
    EXPECT_TRUE(is_dirty("Quarry"));
    const std::string printed = console_.text();
    EXPECT_TRUE(printed.starts_with("[wall_recorder] WRITE FAILED for " + learn_file("Quarry").string() + ": OSError: "))
        << printed;
    EXPECT_EQ(folder(), (std::vector<std::string>{"Quarry.learn.json"})) << "no temporary file is left";

    // Nothing new was learned, yet the next flush tries again -- and now it can.
    fs::remove_all(learn_file("Quarry"));
    wr::detail::flush_json("Quarry");
    EXPECT_FALSE(is_dirty("Quarry"));
    EXPECT_NE(read(learn_file("Quarry")).find("[[10,10]]"), std::string::npos);

    // A failed folder creation counts the same.
    wr::record_walkable(11, 10);
    fs::remove_all(map_dir_);
    std::ofstream(map_dir_) << "a file where the folder should be";
    console_.clear();
    wr::detail::flush_json("Quarry");
    EXPECT_TRUE(is_dirty("Quarry"));
    EXPECT_TRUE(console_.text().starts_with("[wall_recorder] WRITE FAILED for ")) << console_.text();
}

TEST_F(LearnFileTest, EveryDirtyRegionIsWrittenAtExit) {
    // Unpinned: exits of every map left are learned; the first new map is pinned and walked.
    wr::enable_wall_recording();
    wr::note_map_change("Brightwater", "Reed Marsh", nav::TilePos{118, 42});
    on_map("Reed Marsh");
    wr::record_walkable(3, 57);
    wr::note_map_change("Reed Marsh", "Old Quarry", nav::TilePos{1, 57});
    ASSERT_EQ(wr::detail::region(), "Reed Marsh");
    // A record of a region pinned by a previous run, still dirty.
    wr::detail::load_region("Crystal Cave");
    learn_file_holds("Old Quarry", R"({"walkable":[[5,5]]})");

    fs::create_directories(learn_file("Brightwater"));  // this one cannot be written...
    wr::flush_at_exit();                                // ...and does not stop the others
    EXPECT_TRUE(is_dirty("Brightwater"));
    EXPECT_FALSE(is_dirty("Reed Marsh"));
    auto marsh = wr::detail::decode_learn_file(read(learn_file("Reed Marsh")));
    ASSERT_TRUE(marsh);
    EXPECT_EQ(marsh->walkable, tiles({{3, 57}}));
    EXPECT_EQ(marsh->exits, square(1, 57, 1));
    EXPECT_EQ(folder(), (std::vector<std::string>{"Brightwater.learn.json", "Old Quarry.learn.json",
                                                  "Reed Marsh.learn.json"}))
        << "clean records (Crystal Cave, the untouched Old Quarry) write nothing";
}

TEST_F(LearnFileTest, ARunResetWritesThePreviousRunsRegions) {
    on_map("Reed Marsh");
    wr::enable_wall_recording("Reed Marsh");
    wr::record_walkable(20, 20);
    wr::reset_run_state();
    EXPECT_FALSE(wr::detail::enabled());
    EXPECT_EQ(wr::detail::region(), std::nullopt);
    EXPECT_FALSE(is_dirty("Reed Marsh"));
    EXPECT_EQ(wr::detail::decode_learn_file(read(learn_file("Reed Marsh")))->walkable, tiles({{20, 20}}));
    EXPECT_TRUE(has_record("Reed Marsh")) << "the store outlives the reset";
}

TEST_F(LearnFileTest, SamplesTakenDuringAWriteAreNotLost) {
    on_map("Reed Marsh");
    wr::enable_wall_recording("Reed Marsh", false);
    std::atomic<bool> done{false};
    std::thread walker([&] {
        for (int i = 0; i < 3000; ++i) wr::record_walkable(i % 100, i / 100);
        done = true;
    });
    while (!done) wr::detail::flush_json("Reed Marsh");
    walker.join();
    wr::flush_at_exit();
    EXPECT_EQ(wr::detail::decode_learn_file(read(learn_file("Reed Marsh")))->walkable.size(), 3000u);
    EXPECT_FALSE(is_dirty("Reed Marsh"));
}

// ---- Damaged files and failing disks ------------------------------------------------------------------

TEST_F(LearnFileTest, ADamagedFileIsKeptOnceAsBadBeforeItIsWrittenOver) {
    struct Case {
        const char* name;
        std::string bytes;
        wr::TileSet kept;  // walkable tiles that survive the load
        std::string line;  // what the flush says about the old file
    } cases[] = {
        {"one bad entry", R"({"walkable":[[1,1],[2,"x"],[3,3]],"blocked":[[4,4]]})", tiles({{1, 1}, {3, 3}}),
         "was partly unreadable (2 entries left out)"},
        {"not JSON at all", R"({"walkable":[[1,1])", {}, "was unreadable"},
        // Hostile files: nesting that once overflowed the stack, a coordinate no double holds.
        {"nested 20000 deep", R"({"walkable":[[1,1]],"blocked":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
         {}, "was unreadable"},
        {"a coordinate beyond a double", R"({"walkable":[[1,1],[2,1e400],[3,3]]})", tiles({{1, 1}, {3, 3}}),
         "was partly unreadable (1 entry left out)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wr::detail::reset_for_tests();
        fs::remove(learn_file("Fen") += ".bad");
        learn_file_holds("Fen", c.bytes);
        on_map("Fen");
        wr::enable_wall_recording("Fen");
        EXPECT_EQ(wr::walkable_tiles("Fen"), c.kept);
        console_.clear();
        wr::record_walkable(9, 9);
        wr::detail::flush_json("Fen");

        EXPECT_EQ(read(learn_file("Fen") += ".bad"), c.bytes) << "the old file, byte for byte";
        wr::TileSet now = c.kept;
        now.insert({9, 9});
        auto written = wr::detail::decode_learn_file(read(learn_file("Fen")));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->walkable, now) << "the good entries are written back with the new ones";
        const std::string path = learn_file("Fen").string();
        EXPECT_EQ(console_lines(), (std::vector<std::string>{"[wall_recorder] learn file " + path + " " + c.line +
                                                             ": the old file is kept as " + path + ".bad"}));

        // Once: the next flush writes over the new, good file and keeps the copy as it is.
        console_.clear();
        wr::record_walkable(10, 10);
        wr::detail::flush_json("Fen");
        EXPECT_EQ(read(learn_file("Fen") += ".bad"), c.bytes);
        EXPECT_EQ(console_.text(), "");
        wr::disable_wall_recording();
    }
    // A good file gets no copy.
    wr::detail::reset_for_tests();
    fs::remove(learn_file("Fen") += ".bad");
    learn_file_holds("Fen", R"({"walkable":[[1,1]]})");
    wr::enable_wall_recording("Fen");
    wr::record_walkable(2, 2);
    wr::detail::flush_json("Fen");
    EXPECT_EQ(folder(), (std::vector<std::string>{"Fen.learn.json"}));
}

TEST_F(LearnFileTest, AFailingDiskIsReportedOncePerSpellAndAgainWhenItRecovers) {
    on_map("Quarry");
    wr::enable_wall_recording("Quarry");
    wr::record_walkable(10, 10);
    const std::string path = learn_file("Quarry").string();
    fs::create_directories(learn_file("Quarry"));  // the replace is refused for as long as this stands
    console_.clear();
    for (int flush = 0; flush < 4; ++flush) {
        wr::record_walkable(11 + flush, 10);
        wr::detail::flush_json("Quarry");
    }
    auto lines = console_lines();
    ASSERT_EQ(lines.size(), 1u) << console_.text();
    EXPECT_TRUE(lines[0].starts_with("[wall_recorder] WRITE FAILED for " + path + ": ")) << lines[0];
    EXPECT_TRUE(is_dirty("Quarry"));

    fs::remove_all(learn_file("Quarry"));
    console_.clear();
    wr::detail::flush_json("Quarry");
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"[wall_recorder] WRITE RECOVERED for " + path}));
    EXPECT_FALSE(is_dirty("Quarry"));
    console_.clear();
    wr::record_walkable(20, 10);
    wr::detail::flush_json("Quarry");
    EXPECT_EQ(console_.text(), "") << "a good write after a good write says nothing";

    // A new spell is reported again.
    fs::remove(learn_file("Quarry"));
    fs::create_directories(learn_file("Quarry"));
    wr::record_walkable(21, 10);
    wr::detail::flush_json("Quarry");
    lines = console_lines();
    ASSERT_EQ(lines.size(), 1u) << console_.text();
    EXPECT_TRUE(lines[0].starts_with("[wall_recorder] WRITE FAILED for " + path + ": ")) << lines[0];
}

TEST_F(LearnFileTest, QueriesAnswerFromMemoryExceptTheTwoLoadingOnes) {
    learn_file_holds("Cave", R"({"walkable":[[5,7]],"blocked":[[1,1,1]],"exits":[[9,9]]})");
    EXPECT_EQ(wr::walkable_bounds("Cave"), std::nullopt) << "never loaded: no file is read";
    EXPECT_TRUE(wr::walkable_tiles("Cave").empty());
    EXPECT_TRUE(wr::explored_tiles("Cave").empty());
    EXPECT_TRUE(wr::exits_for("Cave")->empty());
    EXPECT_FALSE(has_record("Cave"));
    EXPECT_TRUE(wr::exits_for("", true)->empty());
    EXPECT_EQ(*wr::exits_for("Cave", true), tiles({{9, 9}}));
    fs::remove(learn_file("Cave"));
    EXPECT_EQ(*wr::exits_for("Cave", true), tiles({{9, 9}})) << "read once per process";
    EXPECT_EQ(wr::walkable_bounds("Cave"), (wr::TileRect{5, 5, 7, 7}));
    EXPECT_EQ(wr::explored_tiles("Cave"), tiles({{5, 7}, {1, 1}, {9, 9}}));
    EXPECT_TRUE(wr::proven_walkable_for("").empty());
    EXPECT_FALSE(has_record(""));
}

}  // namespace
}  // namespace corvel::testing
