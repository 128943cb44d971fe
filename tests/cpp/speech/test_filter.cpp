// Routine status lines are pollution; menu content is not.
#include <gtest/gtest.h>

#include "speech/filter.h"

namespace corvel::speech {
namespace {

TEST(Pollution, StatusChatterIsRecognisedAndMenuContentIsNot) {
    struct Case {
        const char* line;
        bool pollution;
    };
    const Case cases[] = {
        {"", true},
        {"    ", true},
        {"71818; 71818", true},
        {"  71818 ;  71818  ", true},
        {"512; 10.5; 3.25", true},
        {"512; 10.5", true},
        {"4100", true},
        {"BUFF 2; 30; 45", true},
        {"debuff; 12; 60", true},
        {"Market Street;Brightwater;152;98;Brightwater", true},
        {"152;98;7;Brightwater", true},
        {"Forest Wolf 12 yard", true},
        {"12 Yards to go", false},
        {"3;Large Red Potion", false},
        {"1.5; 20", false},
        {"You were killed by Forest Wolf", false},
        {"buffet; 1; 2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_pollution(c.line), c.pollution) << '"' << c.line << '"';
    EXPECT_EQ(pollution_patterns().size(), 7u);
}

}  // namespace
}  // namespace corvel::speech
