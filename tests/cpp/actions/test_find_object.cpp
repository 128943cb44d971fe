// find_object against a scripted radar: target-cycle keys that step through the current mode's list,
// "v" that steps the mode, and mob vision's tile when the radar never names the thing.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared_state/errands.h"
#include "actions/find_object.h"
#include "menu_fixture.h"
#include "navigation/position_reads.h"
#include "shared_state/shared_state.h"
#include "navigation/goposition.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class FindObjectTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        seams_.install(ac::npc_tile_by_name_hook(), [this](const std::string&, std::optional<TilePos>, std::optional<int>) { return seen_; });
        seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double) {
            walks_.push_back(std::to_string(x) + "," + std::to_string(y));
            pause_free_while_walking_ = !shared_state::pause_background.is_set();
            if (walk_to_) stand_at(walk_to_->x, walk_to_->y);
            return true;
        });
        // The game's own position agrees with the walk's (none read: the walk's position is the proof).
        seams_.install(navigation::get_position_fresh_hook(), [](int, double) { return std::optional<TilePos>{}; });
        on_key_ = [this](const std::string& k) { react(k); };
        stand_at(100, 100);
    }
    void TearDown() override {
        shared_state::reset_position();
        MenuTest::TearDown();
    }

    void stand_at(int x, int y) {
        shared_state::position().x.store(x);
        shared_state::position().y.store(y);
    }

    void react(const std::string& k) {
        static const char* kModes[] = {"all", "own side", "enemies", "NPCs"};
        if (k == "v") {
            mode_ = (mode_ + 1) % 4;
            say(kModes[mode_]);
        } else if (k == "esc") {
            menu_open_ = !menu_open_;
            if (menu_open_) say("equipment");
        } else if (k == "k" || k == "o" || k == ";" || k == "l") {
            auto& list = lists_[mode_];
            if (list.empty()) return;
            say(list[cursor_[mode_]++ % list.size()]);
        }
    }

    int mode_ = 3;
    bool menu_open_ = false;
    std::map<int, std::vector<std::string>> lists_;
    std::map<int, std::size_t> cursor_;
    std::optional<TilePos> seen_;
    std::optional<TilePos> walk_to_;
    std::vector<std::string> walks_;
    bool pause_free_while_walking_ = false;
};

TEST_F(FindObjectTest, TheRadarNamingItNearIsAHit) {
    lists_[3] = {"Guard;9000 HP;4 Yard", "Potion Merchant Magnus;31420 HP;3 Yard"};
    EXPECT_TRUE(ac::find_object("merchant MAGNUS"));
    EXPECT_EQ(keys_, (std::vector<std::string>{"k", "k"}));
    EXPECT_TRUE(walks_.empty());
}

TEST_F(FindObjectTest, NamesAreLiteralText) {
    lists_[3] = {"Dr. Smith+ (old);100 HP;2 Yard"};
    EXPECT_TRUE(ac::find_object("dr. smith+ (OLD)"));
    lists_[3] = {"Drx Smith;100 HP;2 Yard"};
    EXPECT_FALSE(ac::find_object("dr. smith", 10, 5.0));
}

TEST_F(FindObjectTest, AFarHitWalksIntoTalkingRange) {
    lists_[3] = {"Potion Merchant Magnus;31420 HP;9 Yard"};
    seen_ = TilePos{108, 100};
    on_key_ = [this](const std::string& k) {
        if (!walks_.empty() && k == "k") lists_[3] = {"Potion Merchant Magnus;31420 HP;2 Yard"};
        react(k);
    };
    EXPECT_TRUE(ac::find_object("Magnus"));
    EXPECT_EQ(walks_, (std::vector<std::string>{"108,100"}));
}

TEST_F(FindObjectTest, AnEmptyListStepsTheModeThreeTimes) {
    mode_ = 2;  // enemies, and nothing hostile around
    EXPECT_FALSE(ac::find_object("Magnus", 10, 30.0));
    EXPECT_EQ(count("v"), 3);
    for (const char* k : {"o", ";", "l"}) EXPECT_EQ(count(k), 0) << "a silent first key takes the whole sweep";
    const auto lines = logged("nav");
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], "a full radar sweep named nothing at all — the radar is pointed at an empty list, "
                            "not missing 'Magnus'. Stepping to the next mode (" +
                                std::to_string(i + 1) + " of 3).");
}

TEST_F(FindObjectTest, AListWithoutTheNameGoesRoundEachKeyAndKeepsTheMode) {
    lists_[3] = {"Guard;9000 HP;4 Yard", "Smith;800 HP;6 Yard"};
    EXPECT_FALSE(ac::find_object("Magnus", 10, 10.0));
    EXPECT_EQ(count("v"), 0);
    EXPECT_GT(count("o"), 0) << "each key is done once its first line comes round";
    EXPECT_EQ(count("esc"), 0) << "mob vision saw nothing, so nothing more is tried";
}

TEST_F(FindObjectTest, MobVisionDecidesWhenTheRadarIsMute) {
    struct Case {
        TilePos seen;
        std::optional<TilePos> walk_to;
        bool found;
        std::size_t walks;
    } cases[] = {
        {{101, 100}, std::nullopt, true, 0},
        {{103, 100}, TilePos{102, 100}, true, 1},
        {{103, 100}, std::nullopt, false, 2},  // the walk got nowhere: a second try, then no progress
        {{105, 102}, std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        walks_.clear();
        keys_.clear();
        stand_at(100, 100);
        seen_ = c.seen;
        walk_to_ = c.walk_to;
        EXPECT_EQ(ac::find_object("Magnus", 10, 0.0), c.found) << c.seen.x;
        EXPECT_EQ(walks_.size(), c.walks) << c.seen.x;
        for (const char* k : {"k", "o", ";", "l"}) EXPECT_EQ(count(k), 0) << "timeout 0 presses no radar key";
        EXPECT_FALSE(menu_open_) << "the leftover-panel sweep put the game menu away";
    }
}

TEST_F(FindObjectTest, TheWalkHandsTheMenuPauseBack) {
    seen_ = TilePos{103, 100};
    walk_to_ = TilePos{101, 100};
    shared_state::BackgroundPause menu_flow;
    EXPECT_TRUE(ac::find_object("Magnus", 10, 0.0));
    EXPECT_TRUE(pause_free_while_walking_);
    EXPECT_TRUE(shared_state::pause_background.is_set()) << "the share is taken back after the walk";
}

TEST_F(FindObjectTest, AWalkThatFailsIsToldAndKeepsTheOldDistance) {
    seen_ = TilePos{103, 100};
    auto broken = navigation::goposition_hook().install([](int, int, std::optional<double>, double) -> bool { throw std::runtime_error("walk broke"); });
    EXPECT_FALSE(ac::find_object("Magnus", 10, 0.0));
    const auto lines = logged("nav");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "could not walk to 'Magnus': RuntimeError('walk broke')");
    EXPECT_EQ(lines.back(), "could not get beside 'Magnus' (still 3 tiles away) — not pressing Enter into empty air");
}

TEST_F(FindObjectTest, AnUnknownPositionMeansNoDistance) {
    seen_ = TilePos{101, 100};
    stand_at(0, 100);
    EXPECT_FALSE(ac::find_object("Magnus", 10, 0.0));
}

TEST_F(FindObjectTest, OnlyLowerCaseNpcTouchesTheRadarMode) {
    mode_ = 0;
    lists_[0] = {"Magnus;1 HP;2 Yard"};
    EXPECT_TRUE(ac::find_object("Magnus", 10, 30.0, "NPC"));
    EXPECT_EQ(count("v"), 0);

    keys_.clear();
    lists_[3] = {"Magnus;1 HP;2 Yard"};
    EXPECT_TRUE(ac::find_object("Magnus", 10, 30.0, "npc"));
    EXPECT_EQ(count("v"), 3);  // all -> own side -> enemies -> NPCs
    EXPECT_EQ(mode_, 3);
}

// A trip's search that the character's death overtakes: from the press the death came on, nothing more
// reaches the game (the respawn menu would take it) and nothing walks, at whichever step it came.
TEST_F(FindObjectTest, ADeathDuringATripsSearchEndsItAtThePressItCameOn) {
    for (const std::string dies_on : {"v", "k", "esc"}) {
        keys_.clear();
        walks_.clear();
        mode_ = 0;  // all: the search steps the radar three times to reach NPCs
        menu_open_ = false;
        lists_[3] = {"Guard;9000 HP;4 Yard"};
        seen_ = TilePos{103, 100};  // mob vision has it near, so the fallback would walk beside it
        stand_at(100, 100);
        std::optional<std::size_t> died_at;
        on_key_ = [&](const std::string& k) {
            react(k);
            if (!died_at && k == dies_on) {
                died_at = keys_.size();
                shared_state::begin_death_round();
            }
        };
        {
            const shared_state::ErrandToken trip;
            EXPECT_FALSE(ac::find_object("Magnus", 10, 5.0, "npc")) << dies_on;
        }
        shared_state::death_recovering().clear();
        ASSERT_TRUE(died_at) << "the search never pressed " << dies_on;
        EXPECT_EQ(std::vector<std::string>(keys_.begin() + static_cast<long>(*died_at), keys_.end()),
                  std::vector<std::string>{})
            << "keys after the death on " << dies_on;
        EXPECT_TRUE(walks_.empty()) << dies_on;
    }
}

}  // namespace corvel::testing
