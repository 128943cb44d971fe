// The world check against a scripted game: "e" is answered with a position line only while nothing
// is open, and each Escape closes one panel (with nothing open it opens the game menu).
#include <string>
#include <vector>

#include "actions/world_check.h"
#include "menu_fixture.h"
#include "walkers_view.h"
#include "navigation/hooks.h"
#include "shared_state/errands.h"

namespace corvel::testing {

namespace ac = corvel::actions;

namespace {

class WorldCheckTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        on_key_ = [this](const std::string& k) {
            if (k == "e" && open_ == 0 && answers_) say("tulip square;Tulip City;345;160;Tuneful Wetland");
            if (k == "e" && open_ > 0) say("71818; 71818");  // another thread's stat reply is no proof
            if (k == "esc") {
                if (open_ > 0) --open_;
                else open_ = 1, say("equipment");  // the game menu
            }
        };
    }
    int open_ = 0;
    bool answers_ = true;
};

TEST_F(WorldCheckTest, TheProbeNeedsAPositionShapedLine) {
    EXPECT_TRUE(ac::in_the_world());
    open_ = 1;
    EXPECT_FALSE(ac::in_the_world());
    EXPECT_EQ(count("e"), 2);
}

struct PanelsCase {
    int open;
    int tries;
    bool result;
    int escapes;
};

class WorldCheckPanels : public WorldCheckTest, public ::testing::WithParamInterface<PanelsCase> {};

TEST_P(WorldCheckPanels, OneEscapePerFailedProbe) {
    open_ = GetParam().open;
    EXPECT_EQ(ac::ensure_in_the_world("before starting the patrol", GetParam().tries), GetParam().result);
    EXPECT_EQ(count("esc"), GetParam().escapes);
    EXPECT_EQ(open_, GetParam().result ? 0 : open_);
}

INSTANTIATE_TEST_SUITE_P(Panels, WorldCheckPanels,
                         ::testing::Values(PanelsCase{0, 4, true, 0}, PanelsCase{2, 4, true, 2},
                                           PanelsCase{4, 4, true, 4}, PanelsCase{5, 4, false, 4},
                                           PanelsCase{1, 0, true, 1}, PanelsCase{2, -3, false, 1}));

TEST_F(WorldCheckTest, TheLogTellsTheEscapesAndTheFinalFailureIsSpoken) {
    EXPECT_TRUE(ac::ensure_in_the_world("before starting the patrol"));
    EXPECT_TRUE(logged("nav").empty()) << "a world that listens at once says nothing";

    open_ = 2;
    EXPECT_TRUE(ac::ensure_in_the_world("before starting the patrol"));
    EXPECT_EQ(logged("nav"),
              (std::vector<std::string>{
                  "something is open and the world is not listening (before starting the patrol) \u2014 closing it",
                  "something is open and the world is not listening (before starting the patrol) \u2014 closing it",
                  "the world has the keyboard again after 2 escape(s) (before starting the patrol)"}));

    answers_ = false;
    EXPECT_FALSE(ac::ensure_in_the_world());
    ASSERT_FALSE(logged("nav").empty());
    EXPECT_EQ(logged("nav").back(),
              "could not get back to the world \u2014 the bot cannot move or target while something is open in front of it");
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "Something is open and I cannot close it.");
}

// A death or a relaunch that overtook the errand: the keyboard refuses its keys, so the world does not
// answer its probe. That is no window left open: nothing is pressed, nothing is said, and a walk that
// stood still for it finds no menu in front.
TEST_F(WorldCheckTest, AnErrandADeathOrARelaunchOvertookLooksForNothingOpenAndSaysNothing) {
    const WalkersViewForTest walkers;  // the walkers' view that install_hooks sets, for this test only
    struct Case {
        const char* what;
        void (*event)();
    } cases[] = {
        {"a death",
         [] {
             shared_state::begin_death_round();
             shared_state::death_recovering().clear();
         }},
        {"a relaunch", [] { const shared_state::RelaunchMark relaunched; }},
        {"an agent outage",
         [] {
             shared_state::set_agent_out(true);
             shared_state::set_agent_out(false);
         }},
    };
    answers_ = false;  // the keys go nowhere
    for (const auto& c : cases) {
        const std::size_t said = speech_->spoken().size();
        const int e = count("e"), esc = count("esc");
        const shared_state::ErrandToken errand;
        c.event();
        EXPECT_FALSE(ac::ensure_in_the_world("a walk stood still")) << c.what;
        EXPECT_EQ(navigation::menu_in_front_hook()(), navigation::MenuInFront::none) << c.what;
        EXPECT_EQ(count("e"), e) << c.what;
        EXPECT_EQ(count("esc"), esc) << c.what;
        EXPECT_EQ(speech_->spoken().size(), said) << c.what;
    }
    // Without an overtaken errand the same silent world is looked at and an Escape is tried.
    EXPECT_FALSE(ac::ensure_in_the_world("a walk stood still", 1));
    EXPECT_EQ(count("esc"), 1);
    EXPECT_EQ(navigation::menu_in_front_hook()(), navigation::MenuInFront::stays);
}

}  // namespace

}  // namespace corvel::testing
