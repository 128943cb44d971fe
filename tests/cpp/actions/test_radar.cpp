// Radar modes by ear: "v" steps the game's radar and the game names the mode it lands on; a missed
// reply must not lead straight to another press.
#include <string>
#include <vector>

#include "actions/radar.h"
#include "menu_fixture.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class RadarTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        on_key_ = [this](const std::string& k) {
            if (k != "v") return;
            mode_ = (mode_ + 1) % 4;
            if (reply_delay_ >= 0) say(kModes[mode_], reply_delay_);
        };
    }

    static constexpr const char* kModes[] = {"all", "own side", "enemies", "NPCs"};
    int mode_ = 0;
    double reply_delay_ = REPLY_DELAY;  // negative: the radar moves without a word
};

TEST(RadarLines, TellOtherModesAndARecentNpcsMode) {
    struct Mode {
        const char* line;
        bool other;
    } modes[] = {{"enemies", true}, {"Own Side", true}, {" ALL ", true}, {"all mode", false},
                 {"NPCs", false},   {"4100; 3120", false}, {"the enemies flee", true}};
    for (const auto& m : modes) EXPECT_EQ(ac::is_other_mode_line(m.line), m.other) << m.line;

    struct Recent {
        std::vector<std::string> texts;
        bool on_npcs;
    } recents[] = {
        {{"NPCs"}, true},
        {{"4100; 3120", "hello there", "NPCs"}, true},
        {{"enemies", "own side", "NPCs"}, false},  // someone cycling the radar
        {{"all", "x", "NPCs"}, false},
        {{"enemies", "x", "y", "NPCs"}, true},  // only the two lines before the newest count
        {{"NPCs", "4100; 3120"}, false},
        {{}, false},
    };
    for (const auto& r : recents) EXPECT_EQ(ac::npcs_recently_heard(r.texts), r.on_npcs) << ::testing::PrintToString(r.texts);
}

TEST_F(RadarTest, PressesUntilTheWantedModeIsNamed) {
    struct Case {
        int start_mode;
        bool want_npcs;
        int presses;
    } cases[] = {
        {0, false, 2},  // all -> own side -> enemies
        {2, false, 4},  // already on enemies: the first press moves it off, round again
        {0, true, 3},
        {3, true, 4},  // forced: NPCs is pressed round to again
    };
    for (const auto& c : cases) {
        keys_.clear();
        mode_ = c.start_mode;
        EXPECT_TRUE(c.want_npcs ? ac::enable_npcs_mode(true) : ac::ensure_enemies_mode()) << c.start_mode;
        EXPECT_EQ(count("v"), c.presses) << c.start_mode;
        advance(10.0);
    }
}

TEST_F(RadarTest, GivesUpAfterItsPresses) {
    reply_delay_ = -1;
    EXPECT_FALSE(ac::ensure_enemies_mode(3));
    EXPECT_EQ(count("v"), 3);
    keys_.clear();
    EXPECT_FALSE(ac::ensure_enemies_mode(0));
    EXPECT_TRUE(keys_.empty());
    EXPECT_FALSE(ac::enable_npcs_mode(true));
    EXPECT_EQ(count("v"), 8);
    keys_.clear();
    EXPECT_FALSE(ac::enable_enemy_mode());
    EXPECT_EQ(count("v"), 10);
}

TEST_F(RadarTest, ALateReplyIsCaughtByTheQuietLookWithoutAnotherPress) {
    mode_ = 1;
    reply_delay_ = 1.8;  // 0.3 s after the 1.5 s window
    EXPECT_TRUE(ac::ensure_enemies_mode());
    EXPECT_EQ(count("v"), 1);
}

TEST_F(RadarTest, AQuietLineNamingBothModesProvesNothing) {
    reply_delay_ = -1;
    on_key_ = [this, inner = on_key_](const std::string& k) {
        inner(k);
        say("enemies and NPCs alike");
    };
    EXPECT_FALSE(ac::ensure_enemies_mode(2));
    EXPECT_EQ(count("v"), 2);
    keys_.clear();
    EXPECT_FALSE(ac::enable_npcs_mode(true));
    EXPECT_EQ(count("v"), 8);
}

TEST_F(RadarTest, ARecentNpcsModeSparesThePress) {
    struct Case {
        std::vector<std::pair<std::string, double>> said;  // line, then seconds that pass
        bool pressed;
    } cases[] = {
        {{{"4100; 3120", 0.2}, {"hello there", 0.2}, {"NPCs", 2.0}}, false},
        {{{"enemies", 0.2}, {"own side", 0.2}, {"NPCs", 0.5}}, true},
        {{{"NPCs", 4.0}}, true},  // too long ago
    };
    for (const auto& c : cases) {
        keys_.clear();
        speech::detail::forget_history();
        mode_ = 2;
        for (const auto& [line, later] : c.said) said(line, later);
        EXPECT_TRUE(ac::enable_npcs_mode());
        EXPECT_EQ(!keys_.empty(), c.pressed) << ::testing::PrintToString(c.said);
        advance(10.0);
    }
}

TEST_F(RadarTest, TheScriptFormTakesAnyLastLineNamingEnemies) {
    said("the enemies are coming", 0.1);
    EXPECT_TRUE(ac::enable_enemy_mode());
    EXPECT_TRUE(keys_.empty());

    said("hello", 0.1);
    mode_ = 0;
    EXPECT_TRUE(ac::enable_enemy_mode());
    EXPECT_EQ(count("v"), 2);
}

}  // namespace corvel::testing
