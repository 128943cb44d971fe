// The client collision map: the reply parser, the .collmap file, and the dump service's rules.
#include <gtest/gtest.h>

#include "../text_lines.h"
#include "nav_fixture.h"

namespace corvel::testing {
namespace {

using nav::WallRect;

std::string reply(std::initializer_list<std::string> records) {
    std::string out;
    bool first = true;
    for (const auto& r : records) {
        if (!first) out += '\x01';
        out += r;
        first = false;
    }
    return out;
}

TEST(CollmapParse, HeadsAndRows) {
    auto [none, f0] = nav::parse_collmap("");
    EXPECT_FALSE(none);
    auto [bare, f1] = nav::parse_collmap("COLLMAP");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->empty());
    EXPECT_FALSE(f1);
    EXPECT_FALSE(nav::parse_collmap("COLLMAP\x01"
                                    "3\x02"
                                    "1-2")
                     .first)
        << "a head without its flag, followed by rows, is no collision map";
    EXPECT_FALSE(nav::parse_collmap("NOMAP").first);

    auto [rows, flag] = nav::parse_collmap(reply({"COLLMAP\x02"
                                                  "1",
                                                  "12\x02"
                                                  "3-5,9",
                                                  "7\x02"
                                                  "2-4,,x,9,5-y",
                                                  "8\x02"
                                                  "6-3",
                                                  "lonely",
                                                  "y\x02"
                                                  "1",
                                                  " -2 \x02"
                                                  " 4 - 6 \x02"
                                                  "extra"}));
    EXPECT_TRUE(flag);
    EXPECT_EQ(*rows, (std::vector<WallRect>{{3, 5, 12, 12}, {9, 9, 12, 12}, {2, 4, 7, 7}, {9, 9, 7, 7}, {6, 3, 8, 8},
                                            {4, 6, -2, -2}}));
    EXPECT_FALSE(nav::parse_collmap("COLLMAP\x02"
                                    "0")
                     .second);
}

TEST(CollmapParse, TheFileTextReadsBackToTheSameRectangles) {
    const std::vector<WallRect> rects = {{3, 5, 12, 12}, {9, 9, 12, 12}, {6, 3, 8, 8}};
    const std::string text = nav::collmap_file_text(rects);
    EXPECT_EQ(testing::as_text(text), "3-5 12\n9 12\n6-3 8\n");
    EXPECT_EQ(nav::parse_collmap_lines(text), rects);
}

class CollmapServiceTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        write("index.json", R"({"by_name": {"reed marsh": 1200}, "by_id": {"1200": "1200 Reed Marsh.wall"}})");
        write("1200 Reed Marsh.wall", "0-9 0\n");
        shared_state::set_current_map("Reed Marsh");
        nav::load_mapwall("Reed Marsh");
        agent_reply_ = reply({"COLLMAP\x02"
                              "1",
                              "0\x02"
                              "0-9",
                              "4\x02"
                              "2,5-6"});
        clear_collmap_lines();
    }
    void clear_collmap_lines() { base_lines_ = file_lines().size(); }
    std::vector<std::string> collmap_log() {
        std::vector<std::string> out;
        auto lines = file_lines();
        for (std::size_t i = base_lines_; i < lines.size(); ++i)
            if (lines[i].starts_with("[collmap]")) out.push_back(lines[i]);
        return out;
    }
    fs::path collmap_file() const { return map_dir_ / "1200 Reed Marsh.collmap"; }
    std::size_t base_lines_ = 0;
};

TEST_F(CollmapServiceTest, ADumpMergesNewRowsSavesTheFileAndIsDoneOnce) {
    EXPECT_TRUE(nav::service_collmap());
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 9, 0, 0}, {2, 2, 4, 4}, {5, 6, 4, 4}}));
    EXPECT_EQ(testing::as_text(read(collmap_file())), "0-9 0\n2 4\n5-6 4\n");
    EXPECT_EQ(collmap_log(), (std::vector<std::string>{"[collmap]  Reed Marsh: the client's OWN walls \u2014 3 blocked "
                                                       "rows against 1 from map.gz"}));
    EXPECT_FALSE(nav::service_collmap());
    nav::request_collmap("Reed Marsh");
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_EQ(agent_asked_, 1);

    // The next load reads the saved rows back.
    nav::load_mapwall("1200 Reed Marsh.wall");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 9, 0, 0}, {2, 2, 4, 4}, {5, 6, 4, 4}}));
}

TEST_F(CollmapServiceTest, TerrainOnlyIsSaid) {
    agent_reply_ = reply({"COLLMAP\x02"
                          "0",
                          "4\x02"
                          "2"});
    EXPECT_TRUE(nav::service_collmap());
    EXPECT_EQ(collmap_log(), (std::vector<std::string>{"[collmap]  Reed Marsh: the client's OWN walls \u2014 1 blocked "
                                                       "rows against 1 from map.gz (terrain only: the object table "
                                                       "was not readable)"}));
}

TEST_F(CollmapServiceTest, RefusalsAndEmptyMapsAreServedWithoutWalls) {
    struct Case {
        std::optional<std::string> reply;
        std::string line;
    } cases[] = {
        {"BUSY", "[collmap]  the client would not give a wall map for 'Reed Marsh' ('BUSY') \u2014 keeping the map.gz "
                 "walls"},
        {std::nullopt, "[collmap]  the client would not give a wall map for 'Reed Marsh' (None) \u2014 keeping the "
                       "map.gz walls"},
        {"COLLMAP", "[collmap]  empty wall map for 'Reed Marsh' \u2014 keeping map.gz"},
        {"garbage", "[collmap]  empty wall map for 'Reed Marsh' \u2014 keeping map.gz"},
    };
    for (const auto& c : cases) {
        nav::detail::reset_collmap_for_tests();
        nav::request_collmap("Reed Marsh");
        agent_reply_ = c.reply;
        clock_->advance(1.0);  // past the logger's exact-repeat drop
        clear_collmap_lines();
        EXPECT_FALSE(nav::service_collmap());
        EXPECT_EQ(collmap_log(), (std::vector<std::string>{c.line}));
        EXPECT_EQ(nav::collmap_state().done, (std::vector<std::string>{"Reed Marsh"}));
        EXPECT_EQ(walls().size(), 1u);
        EXPECT_FALSE(fs::exists(collmap_file()));
    }
}

TEST_F(CollmapServiceTest, AnAgentWithoutTheCommandIsNeverAskedAgain) {
    agent_reply_ = "ERR Unknown Method: collmap";
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_TRUE(nav::collmap_state().unsupported);
    EXPECT_TRUE(nav::collmap_state().done.empty()) << "not marked served";
    EXPECT_EQ(collmap_log().size(), 1u);
    nav::request_collmap("Reed Marsh");
    EXPECT_FALSE(nav::service_collmap());
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(nav::note_collmap_stall("Reed Marsh"));
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_EQ(agent_asked_, 1);
}

TEST_F(CollmapServiceTest, ARequestForAnotherMapThanTheCurrentOneIsDropped) {
    shared_state::set_current_map("Old Quarry");
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_EQ(agent_asked_, 0);
    EXPECT_FALSE(nav::collmap_state().wanted);
    shared_state::set_current_map("  reed MARSH ");
    nav::request_collmap("Reed Marsh");
    EXPECT_TRUE(nav::service_collmap()) << "not served by the drop";
    shared_state::set_current_map("");
    nav::request_collmap("Other");
    EXPECT_FALSE(nav::service_collmap()) << "no current map: dropped";
}

TEST_F(CollmapServiceTest, AMapChangeDuringTheCallDropsTheDump) {
    during_agent_call_ = [] { shared_state::set_current_map("Old Quarry"); };
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_EQ(walls().size(), 1u);
    EXPECT_FALSE(fs::exists(collmap_file()));
    EXPECT_TRUE(nav::collmap_state().done.empty()) << "the old map may be asked again later";
    EXPECT_EQ(collmap_log(), (std::vector<std::string>{"[collmap]  dropped the wall map for 'Reed Marsh': the map "
                                                       "changed to 'Old Quarry' while the client was asked"}));
}

TEST_F(CollmapServiceTest, AMapNumberChangeDuringTheCallDropsTheDumpToo) {
    game_reports(1200);
    during_agent_call_ = [this] { game_reports(1400); };
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_EQ(walls().size(), 1u);
    EXPECT_FALSE(fs::exists(collmap_file()));
}

TEST_F(CollmapServiceTest, ARequestThatArrivesDuringTheCallSurvivesIt) {
    during_agent_call_ = [] { nav::request_collmap("Old Quarry"); };
    EXPECT_TRUE(nav::service_collmap());
    EXPECT_EQ(nav::collmap_state().wanted, "Old Quarry");
}

TEST_F(CollmapServiceTest, AFailingCallIsLoggedAndServed) {
    auto seam = agentlink::collmap_hook().install([](double) -> std::optional<std::string> { throw OSError("link broke"); });
    EXPECT_FALSE(nav::service_collmap());
    EXPECT_EQ(collmap_log(), (std::vector<std::string>{"[collmap]  dump failed for 'Reed Marsh': OSError: link broke "
                                                       "\u2014 not asking again for this map"}));
    EXPECT_EQ(nav::collmap_state().done, (std::vector<std::string>{"Reed Marsh"}));
}

TEST_F(CollmapServiceTest, TwentyFiveStallsReArmAServedMap) {
    ASSERT_TRUE(nav::service_collmap());
    for (int i = 1; i < nav::COLLMAP_RESTALL; ++i) ASSERT_FALSE(nav::note_collmap_stall(" Reed Marsh ")) << i;
    EXPECT_TRUE(nav::note_collmap_stall("Reed Marsh"));
    EXPECT_EQ(nav::collmap_state().wanted, "Reed Marsh");
    agent_reply_ = reply({"COLLMAP\x02"
                          "1",
                          "4\x02"
                          "2,8"});
    EXPECT_TRUE(nav::service_collmap());
    EXPECT_EQ(walls().size(), 4u) << "only the new row joins";
    EXPECT_EQ(testing::as_text(read(collmap_file())), "2 4\n8 4\n") << "the file is rewritten whole";
    EXPECT_FALSE(nav::note_collmap_stall(""));
}

TEST_F(CollmapServiceTest, APathSeparatorInTheKeyWritesNoFile) {
    shared_state::set_current_map("a/b");
    nav::request_collmap("a/b");
    EXPECT_TRUE(nav::service_collmap());
    EXPECT_EQ(nav::collmap_path("a/b"), std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(map_dir_), fs::directory_iterator()), 2);
}

TEST_F(CollmapServiceTest, CollmapPathFollowsAliasAndIndex) {
    EXPECT_EQ(nav::collmap_path("reed marsh"), map_dir_ / "1200 Reed Marsh.collmap");
    EXPECT_EQ(nav::collmap_path("Somewhere.WALL"), map_dir_ / "Somewhere.collmap");
    nav::declare_wall_alias("Mine", "7 old mine.wall");
    EXPECT_EQ(nav::collmap_path(" MINE"), map_dir_ / "7 old mine.collmap");
    EXPECT_EQ(nav::collmap_path(".."), std::nullopt);
}

}  // namespace
}  // namespace corvel::testing
