// The respawn confirmation box: Enter only on a row that is exactly "Confirm", never blind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../actions/menu_fixture.h"
#include "session/respawn_dialog.h"

namespace corvel::testing {
namespace {

class RespawnDialog : public MenuTest {};

TEST_F(RespawnDialog, EnterLandsOnlyOnTheConfirmRow) {
    const struct Case {
        const char* name;
        const char* before;          // the newest line when the call begins
        std::vector<const char*> on_s;  // what each "s" makes the box say
        int tries;
        std::vector<std::string> keys;
        bool confirmed;
    } cases[] = {
        {"Confirm already under the cursor", "Confirm", {}, 6, {"enter"}, true},
        {"capitals and blanks around it", "  CONFIRM  ", {}, 6, {"enter"}, true},
        {"one step down from the question", "Respawn back to the city?", {"Confirm"}, 6, {"s", "enter"}, true},
        {"a full stop after the word", "Confirm.", {"Confirm the purchase"}, 2, {"s", "s"}, false},
        {"no Confirm row in six steps", "Respawn back to the city?", {"Respawn back to the city?"}, 6,
         {"s", "s", "s", "s", "s", "s"}, false},
        {"no step at all", "Confirm", {}, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        std::size_t next = 0;
        on_key_ = [&](const std::string& key) {
            if (key == "s" && !c.on_s.empty()) say(c.on_s[std::min(next++, c.on_s.size() - 1)]);
        };
        said(c.before, 0.1);
        EXPECT_EQ(session::confirm_respawn_dialog(c.tries), c.confirmed);
        EXPECT_EQ(keys_, c.keys);
    }
}

// The box says each row later than the step's second: Enter still lands on the row the key reached,
// and only there (read after the next "s", the late "Confirm" would put Enter on the question row).
TEST_F(RespawnDialog, ARowSaidLateIsTheRowOfItsOwnKey) {
    const struct Case {
        double late;
        std::vector<std::string> keys;
        bool confirmed;
    } cases[] = {
        {1.2, {"s", "enter"}, true},
        {1.45, {"s", "enter"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late);
        keys_.clear();
        pending_.clear();
        speech::detail::forget_history();
        bool on_confirm = false;
        on_key_ = [&](const std::string& key) {
            if (key != "s") return;
            on_confirm = !on_confirm;  // two rows: the question and "Confirm"
            say(on_confirm ? "Confirm" : "Respawn back to the city?", c.late);
        };
        said("Respawn back to the city?", 0.1);
        EXPECT_EQ(session::confirm_respawn_dialog(), c.confirmed);
        EXPECT_EQ(keys_, c.keys);
    }
}

TEST_F(RespawnDialog, GivingUpIsLoggedAndSixStepsTakeSixSeconds) {
    said("Respawn back to the city?", 0.1);
    const double start = now();
    EXPECT_FALSE(session::confirm_respawn_dialog());
    EXPECT_NEAR(now() - start, 6.0, 0.2);
    EXPECT_EQ(logged("respawn"), (std::vector<std::string>{
                                     "the respawn confirmation box never showed a 'Confirm' row \u2014 leaving it "
                                     "alone rather than pressing Enter blind"}));
}

}  // namespace
}  // namespace corvel::testing
