// Asking the user on the console: the prompt is said first (only when there is one), the console
// shows "[entry] <prompt>: " and the typed line comes back without its surrounding blanks.
#include <string>
#include <vector>

#include "actions/menus.h"
#include "menu_fixture.h"

namespace corvel::testing {

namespace ac = corvel::actions;

TEST_F(MenuTest, EntryFieldSaysThePromptAndTrimsTheAnswer) {
    struct Case {
        const char* prompt;
        const char* typed;
        const char* shown;
        std::vector<std::string> said;
        const char* answer;
    } cases[] = {
        {"Character slot", "  42 \t", "[entry] Character slot: ", {"Character slot"}, "42"},
        {"", "Ardent", "[entry] : ", {}, "Ardent"},
    };
    for (const auto& c : cases) {
        std::string shown;
        auto seam = ac::console_line_hook().install([&](const std::string& prompt) {
            shown = prompt;
            return std::string(c.typed);
        });
        const auto before = speech_->spoken().size();
        EXPECT_EQ(ac::entry_field(c.prompt), c.answer);
        EXPECT_EQ(shown, c.shown);
        const auto spoken = speech_->spoken();
        EXPECT_EQ(std::vector<std::string>(spoken.begin() + before, spoken.end()), c.said) << c.prompt;
    }
}

}  // namespace corvel::testing
