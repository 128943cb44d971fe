// Another player's words: the speaker heads that mark chat, and the places that only look like one.
#include <gtest/gtest.h>

#include <string>

#include "speech/chat_marks.h"

namespace corvel::testing {
namespace {

TEST(ChatMarks, ASpeakerInFrontMarksThePlayersWords) {
    const struct Case {
        const char* line;
        const char* at;  // the text the test asks about
        bool chat;
    } cases[] = {
        {"Bob says: Ann,123;Warrior", "123", true},
        {"Private chat Bob says : Ann,123;", "123", true},
        {"[World] Ann: Bob,77;x", "77", true},
        {"[Team][Guild] Ann whispers: 5;6", "5;6", true},
        {"Bob: hello", "hello", true},
        {"Ann,123;Warrior;female ; level 45", "123", false},
        {"Port Said;Brightwater;12;40;Brightwater", "12;40", false},
        {"Harbour Road: North;Brightwater;12;40", "12;40", false},  // a colon after two words: a street
        {"Market Street;Shouts Hill;3;4;Hill", "3;4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        EXPECT_EQ(speech::said_by_player(line, line.find(c.at)), c.chat);
    }
}

}  // namespace
}  // namespace corvel::testing
