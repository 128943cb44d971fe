// The NPC atlas store: file names from map names, the file's exact text, lookups, and documents of
// other shapes, broken files and failed writes.
#include <gtest/gtest.h>

#include "npc_fixture.h"

namespace corvel::testing {
namespace {

class NpcStoreTest : public NpcAtlasTest {};

TEST_F(NpcStoreTest, FileNamesReplaceEveryRunOfUnsafeOrControlCharactersWithOneUnderscore) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Brightwater", "Brightwater"},
        {"Old Road/North: Gate", "Old Road_North_ Gate"},
        {"a\\\\//b", "a_b"},
        {"what?*<>|\"now", "what_now"},
        {"/:*", "unknown"},
        {"", "unknown"},
        {std::string("Ash\0Keep", 8), "Ash_Keep"},  // a NUL would cut the name short at the system call
        {"Tab\there\r\nand\x1f\x7f", "Tab_here_and_"},
    };
    for (const auto& [map, file] : cases) {
        SCOPED_TRACE(text::repr(map));
        EXPECT_EQ(npc_atlas::path_for(map), map_dir_ / (file + ".npcs.json"));
    }
}

TEST_F(NpcStoreTest, AFlushWritesTheDocumentAsReadWithUnknownMembersInTheirOrder) {
    write("Brightwater.npcs.json",
          "{\"zeta\": 1, \"map\": \"Brightwater\", \"npcs\": {\"gr\u00fcn h\u00e4ndler\": {\"name\": \"Gr\u00fcn "
          "H\u00e4ndler\", \"x\": 12.0, \"y\": 30.0, \"note\": [1, {}]}, \"broker\": {\"y\": 5, \"x\": 4}}}");
    npc_atlas::detail::flush("Brightwater");
    EXPECT_EQ(read_file(npcs_file()),
              "{\n"
              " \"zeta\": 1,\n"
              " \"map\": \"Brightwater\",\n"
              " \"npcs\": {\n"
              "  \"gr\u00fcn h\u00e4ndler\": {\n"
              "   \"name\": \"Gr\u00fcn H\u00e4ndler\",\n"
              "   \"x\": 12.0,\n"
              "   \"y\": 30.0,\n"
              "   \"note\": [\n"
              "    1,\n"
              "    {}\n"
              "   ]\n"
              "  },\n"
              "  \"broker\": {\n"
              "   \"y\": 5,\n"
              "   \"x\": 4\n"
              "  }\n"
              " }\n"
              "}");
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "  GR\u00dcN H\u00c4NDLER "), (std::pair<long long, long long>{12, 30}));
}

TEST_F(NpcStoreTest, LookupsMatchTheWholeNameOnlyAndNeverRaise) {
    write("Brightwater.npcs.json", R"({"map": "Brightwater", "npcs": {"shard broker": {"name": "Shard Broker", "x": 88, "y": 30},
        "empty": {}, "no y": {"x": 3}, "text": {"x": "4", "y": "five"}}})");
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "Shard Broker"), (std::pair<long long, long long>{88, 30}));
    EXPECT_EQ(npc_atlas::expected_tile("brightwater", " shard broker\t"), (std::pair<long long, long long>{88, 30}));
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "Broker"), std::nullopt);
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "empty"), std::nullopt);
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "no y"), std::nullopt);
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "text"), std::nullopt);
}

TEST_F(NpcStoreTest, AMapNeverSeenAnswersNothingAndCreatesNoFile) {
    EXPECT_EQ(npc_atlas::expected_tile("Reed Marsh", "Grocer"), std::nullopt);
    EXPECT_FALSE(fs::exists(npcs_file("Reed Marsh")));
    EXPECT_EQ(npc_atlas::detail::document_text("Reed Marsh"), "{\n \"map\": \"Reed Marsh\",\n \"npcs\": {}\n}");
}

TEST_F(NpcStoreTest, OtherShapesAreKeptAsReadAndBrokenFilesStartAfresh) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1, 2]", "[\n 1,\n 2\n]"},
        {R"({"npcs": [1]})", "{\n \"npcs\": [\n  1\n ]\n}"},
        {R"({"map": "Brightwater", "npcs": {)", "{\n \"map\": \"Brightwater\",\n \"npcs\": {}\n}"},
        {"\xff\xfe{}", "{\n \"map\": \"Brightwater\",\n \"npcs\": {}\n}"},
    };
    for (const auto& [file, doc] : cases) {
        SCOPED_TRACE(file);
        npc_atlas::detail::reset_for_tests();
        write("Brightwater.npcs.json", file);
        EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "grocer"), std::nullopt);
        EXPECT_EQ(npc_atlas::detail::document_text("Brightwater"), doc);
    }
}

TEST_F(NpcStoreTest, ADamagedFileIsKeptAsBrokenWithOneLineBeforeAnythingReplacesIt) {
    const std::vector<std::string> damaged = {
        R"({"map": "Brightwater", "npcs": {)",
        "\xff\xfe{}",
        std::string(20000, '[') + std::string(20000, ']'),  // deep nesting: refused before it is built
    };
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(text::repr(bytes.substr(0, 40)));
        npc_atlas::detail::reset_for_tests();
        fs::remove_all(map_dir_);
        fs::create_directories(map_dir_);
        write("Brightwater.npcs.json", bytes);
        const size_t before = atlas_lines().size();
        EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "grocer"), std::nullopt);
        npc_atlas::detail::flush("Brightwater");
        EXPECT_EQ(read_file(map_dir_ / "Brightwater.npcs.json.broken"), bytes);
        EXPECT_EQ(read_file(npcs_file()), "{\n \"map\": \"Brightwater\",\n \"npcs\": {}\n}");
        const auto lines = atlas_lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(lines.back().rfind("unreadable NPC atlas 'Brightwater.npcs.json' (", 0) == 0) << lines.back();
    }
}

TEST_F(NpcStoreTest, ANumberBeyondADoubleRefusesItsRecordAndKeepsTheRest) {
    write("Brightwater.npcs.json",
          R"({"map": "Brightwater", "npcs": {"grocer": {"x": 1e400, "y": 50}, "broker": {"x": 4, "y": 5}}})");
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "grocer"), std::nullopt);
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "broker"), (std::pair<long long, long long>{4, 5}));
    npc_atlas::detail::flush("Brightwater");
    EXPECT_NE(read_file(npcs_file()).find("\"broker\""), std::string::npos) << "the next save keeps the rest";
    EXPECT_FALSE(fs::exists(map_dir_ / "Brightwater.npcs.json.broken"));
}

TEST_F(NpcStoreTest, NamesDifferingInCaseShareOneDocumentWrittenUnderTheFlushedName) {
    write("Brightwater.npcs.json", R"({"map": "Brightwater", "npcs": {"grocer": {"x": 70, "y": 50}}})");
    EXPECT_TRUE(npc_atlas::expected_tile("Brightwater", "Grocer"));
    EXPECT_EQ(npc_atlas::expected_tile("BRIGHTWATER", "Grocer"), (std::pair<long long, long long>{70, 50}));
    npc_atlas::detail::flush("BRIGHTWATER");
    EXPECT_TRUE(read_file(map_dir_ / "BRIGHTWATER.npcs.json").find("\"grocer\"") != std::string::npos);
}

TEST_F(NpcStoreTest, AFailedWriteIsSilentAndTheNextFlushWritesTheDocument) {
    write("Brightwater.npcs.json", R"({"map": "Brightwater", "npcs": {"grocer": {"x": 70, "y": 50}}})");
    EXPECT_TRUE(npc_atlas::expected_tile("Brightwater", "grocer"));
    fs::remove_all(map_dir_);
    npc_atlas::detail::flush("Brightwater");  // no folder: nothing written, and no folder made
    EXPECT_FALSE(fs::exists(map_dir_));
    EXPECT_EQ(npc_atlas::expected_tile("Brightwater", "grocer"), (std::pair<long long, long long>{70, 50}));
    fs::create_directories(map_dir_);
    npc_atlas::detail::flush("Brightwater");
    EXPECT_TRUE(read_file(npcs_file()).find("\"grocer\"") != std::string::npos);
    EXPECT_TRUE(atlas_lines().empty());
}

}  // namespace
}  // namespace corvel::testing
