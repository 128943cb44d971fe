// .wall parsing, the choice of the wall file, loading in its order, ensure_mapwall and the run reset.
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace corvel::testing {
namespace {

using nav::WallRect;

class WallFileTest : public NavTest {
protected:
    std::vector<std::string> nav_log() {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.starts_with("[navigation]")) out.push_back(l);
        return out;
    }
};

TEST_F(WallFileTest, WallLinesGoodAndBroken) {
    struct Case {
        const char* line;
        std::vector<WallRect> rects;
    } cases[] = {
        {"12 34", {{12, 12, 34, 34}}},
        {"30-20 7-9", {{20, 30, 7, 9}}},
        {"5 6 and more", {{5, 5, 6, 6}}},
        {"  5-7\t3  ", {{5, 7, 3, 3}}},
        {"5 3-1", {{5, 5, 1, 3}}},
        {"heading 1 2", {}},
        {"# 1 2", {}},
        {"", {}},
        {"42", {}},
        {"5-7-9 3", {}},
        {"5- 3", {}},
        {"5-x 3", {}},
        {"5 -3", {}},
        {"99999999999 3", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(nav::parse_wall_text(c.line), c.rects) << c.line;
}

TEST_F(WallFileTest, AnyLineEndRepeatedLinesAndUndecodableBytes) {
    EXPECT_EQ(nav::parse_wall_text("1 1\r\n2 2\r3 3\n1 1"),
              (std::vector<WallRect>{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {1, 1, 1, 1}}));
    EXPECT_EQ(nav::parse_wall_text("1\xff"
                                   "0 2\n"),
              (std::vector<WallRect>{{10, 10, 2, 2}}));
}

TEST_F(WallFileTest, CompanionLinesKeepTheirEndsAsWritten) {
    EXPECT_EQ(nav::parse_collmap_lines("7 9\n3-7 9\n6-3 4\n\n  8 1-2 \nx 3\n5\n4- 2\n"),
              (std::vector<WallRect>{{7, 7, 9, 9}, {3, 7, 9, 9}, {6, 3, 4, 4}, {8, 8, 1, 2}, {4, 4, 2, 2}}));
}

TEST_F(WallFileTest, TheLastCompanionLineCountsWithoutALineEnd) {
    const struct {
        const char* text;
        std::vector<WallRect> rects;
    } cases[] = {
        {"7 9\n3-7 9", {{7, 7, 9, 9}, {3, 7, 9, 9}}},
        {"7 9\r\n1200000-1300000 400000-500000", {{7, 7, 9, 9}, {1200000, 1300000, 400000, 500000}}},
        {"   1234567-7654321    1-2   ", {{1234567, 7654321, 1, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(nav::parse_collmap_lines(c.text), c.rects) << c.text;
    // A map sync or a hand edit leaves such a file: its last wall is kept on load.
    write("1200 Reed Marsh.wall", "0-9 0\n");
    write("1200 Reed Marsh.collmap", "5 5\n1000000-2000000 3000000-4000000");
    nav::load_mapwall("1200 Reed Marsh.wall");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 9, 0, 0}, {5, 5, 5, 5}, {1000000, 2000000, 3000000, 4000000}}));
}

TEST_F(WallFileTest, SafeFileNames) {
    for (const char* good : {"1200 Reed Marsh.wall", "Reed Marsh", "..marsh", "a.b"})
        EXPECT_TRUE(nav::safe_map_file_name(good)) << good;
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", ". .", "../x", "a/b", "a\\b", "C:x", "C:\\x", "a\x01"
                                                                                      "b",
                            std::string("a\0b", 3), "a\x7f", "a\xc2\x85", "\xff"})
        EXPECT_FALSE(nav::safe_map_file_name(bad)) << bad;
}

TEST_F(WallFileTest, LoadReadsTheFileThenMergesTheCompanion) {
    write("1200 Reed Marsh.wall", "# Reed Marsh\n0-9 0\n5 5\n");
    write("1200 Reed Marsh.collmap", "5 5\n3-7 9\n7 9\n7 9\n");
    nav::load_mapwall("1200 Reed Marsh.wall");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 9, 0, 0}, {5, 5, 5, 5}, {3, 7, 9, 9}, {7, 7, 9, 9}, {7, 7, 9, 9}}));
    EXPECT_EQ(nav::walls_map(), "1200 Reed Marsh.wall");
    EXPECT_EQ(nav_log(), (std::vector<std::string>{
                             "[navigation]  added the CLIENT'S own walls for 1200 Reed Marsh: 3 object rows on top of 2 "
                             "from map.gz (terrain and objects both block; neither list is the whole truth)",
                             "[navigation]  Loaded 5 wall boundaries from 1200 Reed Marsh.wall"}));
    EXPECT_EQ(nav::collmap_state().wanted, "1200 Reed Marsh.wall");
    EXPECT_EQ(reapplied_, (std::vector<std::string>{"1200 Reed Marsh.wall"}));
}

// The loader reads a file in 64 kB pieces: a line or a "\r\n" cut by a piece's end, a byte that is no
// UTF-8 and an edge too wide for the two-byte form read as the whole text does.
TEST_F(WallFileTest, ALargeFileLoadsAsItsWholeTextParses) {
    constexpr std::size_t piece = std::size_t{1} << 16;
    std::string text = "# big\n";
    auto pad_to = [&](std::size_t at) {  // filler lines up to `at`, the last one cut to fit
        while (text.size() + 8 <= at) text += std::to_string(text.size() % 1000) + " 7\n";
        while (text.size() < at) text += '\n';
    };
    pad_to(piece - 1);
    text += "\r\n";  // the "\r" ends the first piece, its "\n" starts the second
    text += "3-4 5\n";
    pad_to(2 * piece - 3);
    text += "12 34\n";  // cut by the second piece's end
    text += "1\xff"
            "0 2\n";
    pad_to(3 * piece + 10);
    text += "40000 3\n";  // beyond two bytes: the rest is kept wide
    text += "8 9";         // no line end
    write("1200 Reed Marsh.wall", text);
    nav::load_mapwall("1200 Reed Marsh.wall");
    const std::vector<WallRect> expected = nav::parse_wall_text(text);
    ASSERT_GT(expected.size(), 4u);
    EXPECT_EQ(walls(), expected);
    EXPECT_EQ(expected.back(), (WallRect{8, 8, 9, 9}));
    EXPECT_EQ(expected[expected.size() - 2], (WallRect{40000, 40000, 3, 3}));
}

TEST_F(WallFileTest, AFileOfIgnoredLinesStillLogsLoadedZero) {
    write("empty.wall", "nothing here\n");
    nav::load_mapwall("empty");
    EXPECT_TRUE(walls().empty());
    EXPECT_EQ(nav_log(), (std::vector<std::string>{"[navigation]  Loaded 0 wall boundaries from empty.wall"}));
}

TEST_F(WallFileTest, TheFileIsFoundByNameByExtensionOrThroughTheIndex) {
    write("index.json", R"({"by_name": {"reed marsh": 1200}, "by_id": {"1200": "1200 Reed Marsh.wall"}})");
    write("1200 Reed Marsh.wall", "1 1\n");
    write("plain", "2 2\n");
    write("named.wall", "3 3\n");
    nav::load_mapwall("plain");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{2, 2, 2, 2}}));
    nav::load_mapwall("named");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{3, 3, 3, 3}}));
    nav::load_mapwall("REED MARSH");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{1, 1, 1, 1}}));
    EXPECT_EQ(nav::wall_file_for("1200"), "1200 Reed Marsh.wall");
    EXPECT_EQ(nav::wall_file_for("elsewhere"), std::nullopt);
}

TEST_F(WallFileTest, AnAliasRedirectsTheLoad) {
    write("7 old mine.wall", "4 4\n");
    nav::declare_wall_alias("  Old Mine ", "7 old mine");
    nav::load_mapwall("OLD MINE");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{4, 4, 4, 4}}));
    EXPECT_EQ(nav::walls_map(), "OLD MINE");
}

TEST_F(WallFileTest, NotFoundLeavesNoWallsAndNamesTheResolvedFile) {
    nav::walls().append({1, 1, 1, 1});
    console_.clear();
    nav::load_mapwall("Nowhere");
    nav::declare_wall_alias("Lost", "lost file");
    nav::load_mapwall("Lost");
    EXPECT_EQ(console_.text(), "[navigation] Wall file not found: Nowhere\n"
                               "[navigation] wall alias: map 'Lost' -> file 'lost file'\n"
                               "[navigation] Wall file not found: lost file (alias of 'Lost')\n");
    EXPECT_TRUE(walls().empty());
    EXPECT_EQ(nav::walls_map(), "Lost");
    EXPECT_FALSE(nav::collmap_state().wanted) << "no collision request without a file";
    EXPECT_TRUE(reapplied_.empty());
    EXPECT_FALSE(nav::ensure_mapwall("lost")) << "the name is remembered even without a file";
}

TEST_F(WallFileTest, NamesThatLeaveTheFolderOrAreNoFileFindNothing) {
    write("inside/x.wall", "1 1\n");
    write("dir.wall/keep", "");
    for (const std::string& name : std::vector<std::string>{"inside/x", "inside\\x", "../" + map_dir_.filename().string() + "/inside/x", "dir.wall",
                             "dir", "", "."}) {
        nav::load_mapwall(name);
        EXPECT_TRUE(walls().empty()) << name;
    }
}

TEST_F(WallFileTest, AnIndexFileNameThatLeavesTheFolderIsRefused) {
    write("index.json", R"({"by_name": {"trap": 5}, "by_id": {"5": "../trap.wall"}})");
    std::ofstream(map_dir_.parent_path() / "trap.wall") << "1 1\n";
    nav::load_mapwall("trap");
    EXPECT_TRUE(walls().empty());
    fs::remove(map_dir_.parent_path() / "trap.wall");
}

TEST_F(WallFileTest, TheProvenSeedComesFromTheRegionNameAndTheLoadEmptiesBothMemories) {
    write("1200 Reed Marsh.wall", "0-9 0-9\n");
    write("Reed Marsh.wall", "0-9 0-9\n");
    write("12 .wall", "");
    seed_ = {{3, 3}};
    nav::note_proven_walkable(50, 50);
    nav::note_recent_blocked({{60, 60}});
    nav::load_mapwall("1200 Reed Marsh.wall");
    nav::load_mapwall("Reed Marsh");
    nav::load_mapwall("12 .wall");
    EXPECT_EQ(seed_regions_, (std::vector<std::string>{"Reed Marsh", "Reed Marsh", ""}));
    EXPECT_EQ(nav::proven_walkable(), (std::vector<nav::TilePos>{{3, 3}}));
    EXPECT_FALSE(nav::recent_blocked(60, 60));
    seed_ = {};
    nav::load_mapwall("Reed Marsh");
    EXPECT_TRUE(nav::is_wall(3, 3));
}

TEST_F(WallFileTest, EnsureLoadsOnlyAnotherMap) {
    write("Reed Marsh.wall", "1 1\n");
    write("1200 Reed Marsh.wall", "2 2\n");
    EXPECT_FALSE(nav::ensure_mapwall(""));
    EXPECT_TRUE(nav::ensure_mapwall("Reed Marsh"));
    EXPECT_FALSE(nav::ensure_mapwall("REED MARSH"));
    nav::load_mapwall("1200 Reed Marsh.wall");
    console_.clear();
    EXPECT_TRUE(nav::ensure_mapwall("Reed Marsh"));
    EXPECT_TRUE(console_.text().starts_with("[navigation] wall file is '1200 Reed Marsh.wall' but we are on 'Reed "
                                            "Marsh' \u2014 loading the correct walls\n"))
        << console_.text();
    EXPECT_EQ(walls(), (std::vector<WallRect>{{1, 1, 1, 1}}));
}

TEST_F(WallFileTest, TheRunResetForgetsTheMapTheAliasesAndTheObstaclesButNotTheProvenTiles) {
    write("Reed Marsh.wall", "1 1\n");
    nav::load_mapwall("Reed Marsh");
    nav::declare_wall_alias("a", "b");
    nav::note_proven_walkable(9, 9);
    nav::note_recent_blocked({{8, 8}});
    shared_state::set_current_map("Reed Marsh");
    nav::reset_state();
    EXPECT_TRUE(walls().empty());
    EXPECT_EQ(nav::walls_map(), "");
    EXPECT_TRUE(nav::wall_aliases().empty());
    EXPECT_FALSE(nav::recent_blocked(8, 8));
    EXPECT_EQ(nav::proven_walkable(), (std::vector<nav::TilePos>{{9, 9}}));
    EXPECT_EQ(nav::current_map(), "");
    EXPECT_TRUE(nav::ensure_mapwall("Reed Marsh")) << "the last run's map loads again";
}

}  // namespace
}  // namespace corvel::testing
