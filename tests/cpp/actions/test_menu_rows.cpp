// Reading menu rows: the search text as literal text, the repeat and wrap rules that end a search,
// and the game-menu rows that prove Escape reached the world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/menus.h"
#include "actions/panels.h"

namespace corvel::testing {

namespace ac = corvel::actions;

TEST(MenuRowMatcher, FindsTheSearchTextLiterallyAnywhereIgnoringCase) {
    struct Case {
        const char* search;
        const char* line;
        bool found;
    } cases[] = {
        {"potion", "Healing Potion x20", true},
        {"HEALING", "healing potion", true},
        {"(rare)", "Sword (rare)", true},
        {"(rare)", "Sword rare", false},
        {"a+b", "a+b bundle", true},
        {"a+b", "aab bundle", false},
        {"1.5", "Scroll 1.5", true},
        {"1.5", "Scroll 125", false},
        {"[x]", "box [x]", true},
        {"", "anything at all", true},
        {"storage", "Store", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ac::menu_row_matcher(c.search).search(c.line).has_value(), c.found) << c.search << " / " << c.line;
}

TEST(MenuWalkRules, EndsWhenTheCursorWrapsOrSticks) {
    using V = ac::MenuWalk::Verdict;
    struct Case {
        std::vector<std::string> heard;  // the menu line of each step that heard one
        int ends_at;                     // 1-based step of the verdict; 0: never ends
        V verdict;
    } cases[] = {
        {{"A", "B", "C", "A"}, 4, V::wrapped},
        {{"A", "A"}, 2, V::wrapped},
        {{"A", "B", "B", "B", "B"}, 5, V::stuck},
        {{"A", "B", "B", "C", "C", "C"}, 0, V::go_on},
        {{"A", "B", "C", "D"}, 0, V::go_on},
        {{"A", "a"}, 0, V::go_on},  // rows are compared exactly
    };
    for (const auto& c : cases) {
        ac::MenuWalk walk;
        int ended = 0;
        V verdict = V::go_on;
        for (std::size_t i = 0; i < c.heard.size() && !ended; ++i) {
            verdict = walk.note(c.heard[i]);
            if (verdict != V::go_on) ended = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(ended, c.ends_at) << ::testing::PrintToString(c.heard);
        EXPECT_EQ(verdict, c.verdict) << ::testing::PrintToString(c.heard);
    }
}

TEST(GameMenuRow, KnowsTheRowsTheGameMenuOpensOn) {
    struct Case {
        const char* line;
        bool row;
    } cases[] = {
        {"equipment", true},
        {"items;Potion and Food", true},
        {"ITEMS ;Potion and Food", true},
        {"  Equipment  ", true},
        {"fusion beast", true},
        {"fusion beasts;Tiger", true},
        {"pets", true},
        {"combat skills", true},
        {"talent skills;x", true},
        {"profession skills", true},
        {"itemsX", false},
        {"your items", false},
        {"open equipment", false},
        {"equipment bag", false},
        {"skills", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ac::is_game_menu_row(c.line), c.row) << '"' << c.line << '"';
}

}  // namespace corvel::testing
