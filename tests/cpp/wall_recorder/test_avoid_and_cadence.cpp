// Route-avoid tiles (declared strips, gate tiles, learned exits on the frontier) and the flush cadence.
#include <gtest/gtest.h>

#include "recorder_fixture.h"

namespace corvel::testing {
namespace {

class AvoidTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        write("index.json", R"({"by_name":{"reed marsh":101},"by_id":{"101":"101 Reed Marsh.wall"}})");
        write("map_sizes.json", R"({"101":[160,120]})");
        write("portals.json", R"({"101":[{"to":12,"x1":0,"y1":55,"x2":1,"y2":56},{"to":9,"x1":14,"x2":12,"y1":7,"y2":7}],
                                  "7":[{"x1":12,"x2":14,"y1":7,"y2":7},{"x1":20,"x2":20,"y1":1,"y2":1},{"x1":1}],
                                  "8":[]})");
    }
};

TEST_F(AvoidTest, DeclaredStripsAreNormalisedKeyedByTheSpokenNameAndCached) {
    wr::declare_exit_region("Reed Marsh", 10, 5, 40, 38);
    wr::declare_exit_region("Reed Marsh", 5, 10, 38, 40);
    EXPECT_EQ(wr::detail::declared_avoid().at("reed marsh"), (std::vector<wr::TileRect>{{5, 10, 38, 40}}));
    auto strip = wr::detail::declared_avoid_tiles("REED MARSH");
    EXPECT_EQ(strip->size(), 18u);
    EXPECT_TRUE(strip->count({5, 38}) && strip->count({10, 40}));
    EXPECT_TRUE(wr::detail::declared_avoid_tiles(" Reed Marsh")->empty()) << "no trimming";
    EXPECT_EQ(wr::detail::declared_avoid_tiles("reed marsh"), strip) << "built once";
    wr::declare_exit_region("Reed Marsh", 0, 0, 0, 0);
    EXPECT_EQ(wr::detail::declared_avoid_tiles("reed marsh")->size(), 19u) << "a new strip drops the cache";
}

TEST_F(AvoidTest, GateTiles) {
    EXPECT_EQ(*wr::portal_tiles(7), tiles({{12, 7}, {13, 7}, {14, 7}, {20, 1}}))
        << "a record without its rectangle adds nothing";
    EXPECT_EQ(wr::portal_tiles(std::string_view("7")), wr::portal_tiles(7)) << "one cache entry per id";
    EXPECT_TRUE(wr::portal_tiles(8)->empty());
    EXPECT_TRUE(wr::portal_tiles(std::string_view("Nowhere"))->empty());
    EXPECT_EQ(*wr::portal_tiles(std::string_view("Reed Marsh")), tiles({{0, 55}, {1, 55}, {0, 56}, {1, 56}}))
        << "a record with x1 > x2 adds no tile";
}

TEST_F(AvoidTest, RouteAvoidTilesByRecorderState) {
    write("101 Reed Marsh.wall", "0-40 0\n0 0-60\n");
    nav::load_mapwall("Reed Marsh");
    on_map("Reed Marsh");
    wr::declare_exit_region("reed marsh", 30, 30, 30, 30);
    wr::TileSet declared = tiles({{30, 30}, {0, 55}, {1, 55}, {0, 56}, {1, 56}});
    EXPECT_EQ(*wr::route_avoid_tiles(), declared) << "recorder off: strips and gates";

    wr::enable_wall_recording("Reed Marsh");
    wr::note_map_change("Reed Marsh", "Brightwater", nav::TilePos{2, 20});   // beside the wall at x 0
    wr::note_map_change("Reed Marsh", "Brightwater", nav::TilePos{20, 20});  // open ground: a mis-sample
    wr::note_map_change("Reed Marsh", "Brightwater", nav::TilePos{20, 59});  // on the wall box's last row
    auto avoid = wr::route_avoid_tiles();
    for (const auto& t : declared) EXPECT_TRUE(avoid->count(t));
    EXPECT_TRUE(avoid->count({1, 20}) && avoid->count({1, 19})) << "a wall to the west";
    EXPECT_FALSE(avoid->count({2, 20})) << "its four neighbours are open floor";
    EXPECT_FALSE(avoid->count({20, 20}));
    EXPECT_TRUE(avoid->count({20, 60}) && avoid->count({21, 60})) << "on the box's last row";
    EXPECT_FALSE(avoid->count({20, 59}));
    EXPECT_EQ(avoid->size(), declared.size() + 6u);

    on_map("Brightwater");
    EXPECT_TRUE(wr::route_avoid_tiles()->empty()) << "off the pinned region: no learned exits";
    on_map("Reed Marsh");
    nav::reset_state();
    on_map("Reed Marsh");
    EXPECT_EQ(wr::route_avoid_tiles()->size(), declared.size() + 27u) << "no walls loaded: every exit stays";
}

class CadenceTest : public RecorderTest {};

TEST_F(CadenceTest, CompileAndSaveCountsConfidentRectanglesAndWritesOnlyTheLearnFile) {
    EXPECT_EQ(wr::compile_and_save(), 0) << "nothing followed";
    learn_file_holds("Cave", R"({"blocked":[[4,4,2],[4,5,1],[9,9,7],[8,8,9]],"walkable":[[9,9]],"exits":[[8,8]]})");
    EXPECT_EQ(wr::compile_and_save("Cave"), 0) << "not in memory: not loaded here";
    EXPECT_FALSE(has_record("Cave"));
    EXPECT_TRUE(wr::detail::last_compile().empty());

    on_map("Cave");
    wr::enable_wall_recording("Cave", false);
    const auto stamp = fs::last_write_time(learn_file("Cave"));
    EXPECT_EQ(wr::compile_and_save(), 1) << "clean: counted, the file untouched";
    EXPECT_EQ(fs::last_write_time(learn_file("Cave")), stamp);
    EXPECT_EQ(wr::detail::last_compile().at("Cave"), clock::monotonic());
    wr::record_walkable(1, 1);
    EXPECT_EQ(wr::compile_and_save("Cave"), 1);
    EXPECT_FALSE(is_dirty("Cave"));
    EXPECT_EQ(folder(), (std::vector<std::string>{"Cave.learn.json"})) << "no wall file is written";
}

TEST_F(CadenceTest, MaybeCompileFlushesAndCompilesOnTheirIntervals) {
    wr::maybe_compile();
    EXPECT_EQ(wr::detail::last_flush(), 0.0) << "recording off: nothing at all";
    wr::enable_wall_recording();
    wr::maybe_compile();
    EXPECT_EQ(wr::detail::last_flush(), 0.0) << "nothing followed: nothing at all";

    on_map("Marsh");
    wr::enable_wall_recording("Marsh");
    wr::record_walkable(1, 1);
    wr::maybe_compile();  // both due at the first call
    EXPECT_FALSE(is_dirty("Marsh"));
    EXPECT_EQ(wr::detail::last_flush(), clock::monotonic());
    EXPECT_EQ(wr::detail::last_compile().at("Marsh"), clock::monotonic());

    wr::record_walkable(2, 2);
    clock_->advance(29);
    wr::maybe_compile();
    EXPECT_TRUE(is_dirty("Marsh"));
    clock_->advance(1);
    wr::maybe_compile();
    EXPECT_FALSE(is_dirty("Marsh"));

    config::set("wall_recorder_flush_secs", std::string("0"));
    wr::record_walkable(3, 3);
    wr::maybe_compile();
    EXPECT_FALSE(is_dirty("Marsh")) << "an interval of 0 flushes on every call";
}

TEST_F(CadenceTest, AFailingFlushWaitsAFullIntervalAndTheCompileStillRuns) {
    on_map("Marsh");
    wr::enable_wall_recording("Marsh");
    wr::record_walkable(1, 1);
    fs::create_directories(learn_file("Marsh"));
    console_.clear();
    wr::maybe_compile();
    // The flush and the compile's own flush both fail to write: one spell of failures, said once.
    ASSERT_EQ(console_lines().size(), 1u) << console_.text();
    EXPECT_TRUE(console_lines()[0].starts_with("[wall_recorder] WRITE FAILED for ")) << console_.text();
    EXPECT_TRUE(wr::detail::last_compile().count("Marsh")) << "the compile still ran";
    EXPECT_TRUE(is_dirty("Marsh"));
    fs::remove_all(learn_file("Marsh"));
    clock_->advance(10);
    wr::maybe_compile();
    EXPECT_TRUE(is_dirty("Marsh")) << "the next attempt waits a full interval";
    clock_->advance(20);
    wr::maybe_compile();
    EXPECT_FALSE(is_dirty("Marsh")) << "kept dirty, so the retry writes it";
    EXPECT_EQ(console_lines().back(), "[wall_recorder] WRITE RECOVERED for " + learn_file("Marsh").string());
}

TEST_F(CadenceTest, RunResetForgetsTheRunButNotWhatWasLearned) {
    on_map("Marsh");
    wr::enable_wall_recording("Marsh", false);
    wr::note_map_change("Marsh", "Town", nav::TilePos{1, 1});
    wr::reset_run_state();
    EXPECT_FALSE(wr::detail::enabled());
    EXPECT_TRUE(wr::detail::live());
    EXPECT_EQ(wr::detail::region(), std::nullopt);
    EXPECT_EQ(wr::detail::last_transition().time, 0.0);
    EXPECT_FALSE(wr::detail::on_pinned_region());
    EXPECT_EQ(wr::exits_for("Marsh")->size(), 9u);
    const double flushed = wr::detail::last_flush();
    wr::maybe_compile();
    EXPECT_EQ(wr::detail::last_flush(), flushed);
    EXPECT_TRUE(fs::exists(learn_file("Marsh"))) << "the previous run's dirty region was written";
}

TEST_F(CadenceTest, OnPinnedRegion) {
    EXPECT_FALSE(wr::detail::on_pinned_region());
    wr::enable_wall_recording("Marsh");
    EXPECT_FALSE(wr::detail::on_pinned_region()) << "no position line has named a map yet";
    on_map("mARSH");
    EXPECT_TRUE(wr::detail::on_pinned_region());
}

}  // namespace
}  // namespace corvel::testing
