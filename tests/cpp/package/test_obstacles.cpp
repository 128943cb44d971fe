// Obstacle words: one speech handler over every word raises the obstacle flag when the game speaks one
// as a word of its own (phrases as a whole); clearing forgets the words but not the handler's pattern;
// a blank word never joins the pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/regex.h"
#include "package/obstacles.h"
#include "package/run_control.h"
#include "speech/speech.h"
#include "../base/console_capture.h"

namespace corvel::testing {

namespace {

struct ObstacleWords : ::testing::Test {
    void SetUp() override {
        saved_ = speech::handlers();
        speech::replace_handlers({});
        package::disable_obstacles();
        package::set_obstacle_detected(false);
        console::set_sink(sink_.sink());
    }
    void TearDown() override {
        package::disable_obstacles();
        package::set_obstacle_detected(false);
        speech::replace_handlers(saved_);
    }
    // Whether the game saying `line` raises the flag (which is lowered again afterwards).
    bool raises(const std::string& line) {
        package::set_obstacle_detected(false);
        speech::dispatch(line);
        const bool raised = package::obstacle_detected();
        package::set_obstacle_detected(false);
        return raised;
    }
    std::vector<speech::SpeechHandler> saved_;
    RecordingSink sink_;
    ConsoleReset console_reset_;  // destroyed first: the sink is removed before it goes
};

TEST_F(ObstacleWords, AWordOrPhraseRaisesTheFlagOnlyAsAWholeWordOfTheLine) {
    struct Case {
        std::vector<std::string> words;
        const char* line;
        bool raised;
    } cases[] = {
        {{"wall"}, "The Wall blocks your way.", true},
        {{"wall"}, "wall", true},
        {{"WALL"}, "a wall here", true},
        {{"wall"}, "Swallow Dance", false},
        {{"stone gate"}, "A stone gate bars the path", true},
        {{"stone gate"}, "A stone bars the path", false},
        {{"stone gate"}, "The stone gates open", false},
        {{"stone gate"}, "Xstone gate", false},
        {{"stone gate"}, "stone  gate", false},
        // Metacharacters match themselves.
        {{"a.b"}, "axb", false},
        {{"a.b"}, "path a.b blocked", true},
        // A word ending in punctuation needs a word character after it, so never matches at the line's end.
        {{"gate!"}, "The gate!", false},
        {{"gate!"}, "The gate!x", true},
        {{"(rock"}, "a (rock", false},
        {{"(rock"}, "a(rock", true},
        // Several words: any of them.
        {{"wall", "tree"}, "A tree is in the way", true},
        {{"wall", "tree"}, "A bush is in the way", false},
        // A blank word matches nothing, and leaves the other words working.
        {{""}, "Any line at all", false},
        {{"  "}, "a  b", false},
        {{"", "wall"}, "Any line at all", false},
        {{" ", "wall"}, "wall ahead", true},
    };
    for (const auto& c : cases) {
        package::disable_obstacles();
        package::enable_obstacles(c.words);
        EXPECT_EQ(raises(c.line), c.raised) << c.line;
    }
}

TEST_F(ObstacleWords, BlankWordsAloneRegisterNoHandler) {
    package::enable_obstacles({"", "   ", "\t"});
    EXPECT_EQ(package::obstacle_handler(), nullptr);
    EXPECT_EQ(speech::handler_count(), 0u);
    EXPECT_EQ(package::obstacle_pattern({"", "wall", " "}), R"(\bwall\b)");
}

TEST_F(ObstacleWords, TheHandlerRaisesTheFlagThenPrintsTheMatchAsSpoken) {
    package::enable_obstacles({"wall"});
    speech::dispatch("The WALL blocks you.");
    EXPECT_TRUE(package::obstacle_detected());
    console::flush(2.0);
    EXPECT_EQ(sink_.joined(), "[nav] obstacle heard: WALL\n");
}

TEST_F(ObstacleWords, WordsAreKeptLowerCasedOnceAndOneHandlerCoversThemAll) {
    package::enable_obstacles({"wall"});
    package::enable_obstacles({"Wall", "Stone Gate"});
    EXPECT_EQ(package::obstacle_words(), (std::vector<std::string>{"wall", "stone gate"}));
    EXPECT_EQ(speech::handler_count(), 1u);
    ASSERT_NE(package::obstacle_handler(), nullptr);
    EXPECT_EQ(package::obstacle_handler()->pattern(), R"(\bwall\b|\bstone\ gate\b)");
    EXPECT_TRUE(raises("a wall"));
    EXPECT_TRUE(raises("a stone gate"));
}

TEST_F(ObstacleWords, EnableWithNoWordsAndNoneRegisteredRegistersNothing) {
    package::enable_obstacles({});
    EXPECT_EQ(package::obstacle_handler(), nullptr);
    EXPECT_EQ(speech::handler_count(), 0u);
}

TEST_F(ObstacleWords, ClearedWordsStillRaiseTheFlagUntilTheNextEnableReplacesTheHandler) {
    package::enable_obstacles({"wall"});
    package::clear_obstacles();
    EXPECT_TRUE(package::obstacle_words().empty());
    EXPECT_TRUE(raises("a wall"));
    package::enable_obstacles({"tree"});
    EXPECT_FALSE(raises("a wall"));
    EXPECT_TRUE(raises("a tree"));
    package::clear_obstacles();
    package::enable_obstacles({});  // no word given since: the handler goes
    EXPECT_EQ(speech::handler_count(), 0u);
    EXPECT_FALSE(raises("a tree"));
}

TEST_F(ObstacleWords, DisableRemovesTheHandlerAndLeavesARaisedFlagRaised) {
    package::enable_obstacles({"wall"});
    speech::dispatch("a wall");
    speech::dispatch("another wall");  // several lines: still one raised flag
    package::disable_obstacles();
    EXPECT_TRUE(package::obstacle_detected());
    EXPECT_EQ(speech::handler_count(), 0u);
    EXPECT_TRUE(package::obstacle_words().empty());
    EXPECT_FALSE(raises("a wall"));
}

}  // namespace

}  // namespace corvel::testing
