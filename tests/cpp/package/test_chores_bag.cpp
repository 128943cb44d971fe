// The bag chores and the experience card's valve: the pet row's outcomes, the clearing list file,
// and the valve's single flight, pacing and the missing card's back-off.
#include <filesystem>

#include "../actions/menu_fixture.h"
#include "actions/panel_summary.h"
#include "base/files.h"
#include "base/quiet.h"
#include "package/bag_summons.h"
#include "package/clear_bag.h"
#include "package/run_control.h"
#include "package/xp_card.h"

namespace corvel::testing {

namespace pk = corvel::package;
namespace fs = std::filesystem;

TEST(PetRow, CooldownComesBeforeHpAndAPlainRowIsNeither) {
    struct Case {
        const char* row;
        std::optional<pk::PetOutcome::Kind> kind;
        double seconds;
        long long hp;
    } cases[] = {
        {"frost; cd 2 min 5 sec remaining", pk::PetOutcome::cooldown, 125.0, 0},
        {"frost; cd 40 sec remaining", pk::PetOutcome::cooldown, 40.0, 0},
        {"frost; cd remaining", pk::PetOutcome::cooldown, 60.0, 0},
        {"frost; cd 1 min 3 sec remaining; 900 hp", pk::PetOutcome::cooldown, 63.0, 0},
        {"frost; 1,234 hp", pk::PetOutcome::active, 0.0, 1234},
        {"frost; 12 hp", pk::PetOutcome::active, 0.0, 12},
        {"frost; 10 min remaining; 77 hp", pk::PetOutcome::active, 0.0, 77},  // no "cd": not a cooldown
        {"frost", std::nullopt, 0.0, 0},
        {"frostbite hpx", std::nullopt, 0.0, 0},
    };
    for (const auto& c : cases) {
        const auto judged = pk::judge_pet_row(c.row);
        ASSERT_EQ(judged.has_value(), c.kind.has_value()) << c.row;
        if (!judged) continue;
        EXPECT_EQ(judged->kind, *c.kind) << c.row;
        if (judged->kind == pk::PetOutcome::cooldown) {
            EXPECT_EQ(judged->seconds(), c.seconds) << c.row;
        }
        if (judged->kind == pk::PetOutcome::active) {
            EXPECT_EQ(judged->hp, c.hp) << c.row;
        }
    }
    // A cooldown without a readable time is the 60.0 s default, told apart from a stated minute.
    EXPECT_FALSE(pk::judge_pet_row("frost; cd remaining")->cooldown_secs);
    EXPECT_EQ(pk::judge_pet_row("frost; cd 1 min 0 sec remaining")->cooldown_secs, std::optional<long long>(60));
}

class ClearListTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fresh_temp_dir("corvel-clearbag");
        root_ = base_ / "corvel";
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    fs::path base_, root_;
};

TEST_F(ClearListTest, TheListLiesBesideTheRootNeverInIt) {
    files::write_atomic(root_ / "clearbag.txt", "Wolf Fang\n");
    EXPECT_EQ(pk::find_clear_list(root_), std::nullopt);
    fs::create_directories(base_ / "corvel_english");
    files::write_atomic(base_ / "corvel_english" / "clearbag.txt", "x\n");
    EXPECT_EQ(pk::find_clear_list(root_), base_ / "corvel_english" / "clearbag.txt");
    files::write_atomic(base_ / "clearbag.txt", "y\n");
    EXPECT_EQ(pk::find_clear_list(root_), base_ / "clearbag.txt") << "the parent folder comes first";
}

TEST_F(ClearListTest, NamesAreTrimmedLowerCasedAndCommentsSkippedAfterAByteOrderMark) {
    struct Case {
        const char* bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"\xEF\xBB\xBFWolf Fang\r\n# a comment\r\n\r\n  Iron ORE  \n", {"wolf fang", "iron ore"}},
        {"\xEF\xBB\xBF# comment first\nBone\n", {"bone"}},
        {"  # blanks before the mark make a name\n#real comment\n", {"# blanks before the mark make a name"}},
        {"# only\n\n   \n#comments\n", {}},
        {"Old\rMac\rLines", {"old", "mac", "lines"}},
    };
    for (const auto& c : cases) {
        files::write_atomic(base_ / "clearbag.txt", c.bytes);
        EXPECT_EQ(pk::read_clear_list(base_ / "clearbag.txt"), c.names) << c.bytes;
    }
    files::write_atomic(base_ / "clearbag.txt", "bad \xff byte\n");
    EXPECT_THROW(pk::read_clear_list(base_ / "clearbag.txt"), UnicodeDecodeError);
}

// The valve against a panel that answers or not, with a card row or none. The game's layers are
// counted: the backtick opens the panel, Enter on a running row its confirm box, Escape closes the
// top layer or, with nothing open, opens the game menu; the position key is answered only with
// nothing open.
class XpValveTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        reset_card();
        seams_.install(actions::query_panel_summary_hook(), [this](std::string_view key, double) -> std::optional<std::string> {
            press(std::string(key));
            if (!panel_answers_) return std::nullopt;
            return std::string("Ranger01,123;Elf");
        });
        on_key_ = [this](const std::string& k) {
            if (k == "`" && panel_answers_) ++open_;
            if (k == "enter" && open_ == 1 && card_row_ && !card_paused_) ++open_;  // the confirm box
            layer_key(k, open_, game_menus_);
            if (k == "s" && open_ == 1 && card_row_)
                say(card_paused_ ? "50% EXP bonus;Paused; press to resume;1 hours 2 minutes 3 seconds remaining"
                                 : "50% EXP bonus; press to pause;1 hours 2 minutes 3 seconds remaining");
        };
        config::set("use_xp_card", "true");
    }
    void TearDown() override {
        reset_card();
        MenuTest::TearDown();
    }
    static void reset_card() {
        pk::set_xp_card_state(std::nullopt);
        pk::set_xp_card_last_flow(0.0);
        pk::set_xp_card_absent_until(0.0);
    }
    bool panel_answers_ = true, card_row_ = true, card_paused_ = false;
    int open_ = 0, game_menus_ = 0;
};

TEST_F(XpValveTest, APauseWaitsTwentySecondsAfterAnyFlowAndAResumeDoesNot) {
    panel_answers_ = false;  // every flow fails: the state stays unknown, so each call wants a flow
    const double before = now();
    pk::xp_card_auto_resume();
    EXPECT_EQ(count("`"), 2);
    EXPECT_EQ(pk::xp_card_last_flow(), before) << "stamped before the flow ran";
    advance(10.0);
    pk::xp_card_auto_pause();
    EXPECT_EQ(count("`"), 2) << "a pause within 20 s of the last flow is skipped";
    pk::xp_card_auto_resume();
    EXPECT_EQ(count("`"), 4) << "a resume is not held back";
    advance(20.0);
    pk::xp_card_auto_pause();
    EXPECT_EQ(count("`"), 6);

    keys_.clear();
    config::set("use_xp_card", "false");
    pk::xp_card_auto_pause();
    pk::xp_card_auto_resume();
    EXPECT_TRUE(keys_.empty()) << "the setting off: nothing";
}

TEST_F(XpValveTest, AStateAlreadyWantedOrABusyValveCostsNoKey) {
    pk::set_xp_card_state(std::string("running"));
    pk::xp_card_auto_resume();
    EXPECT_TRUE(keys_.empty());
    pk::set_xp_card_state(std::nullopt);
    pk::xp_card_lock().acquire();
    pk::xp_card_auto_resume();
    pk::xp_card_lock().release();
    EXPECT_TRUE(keys_.empty()) << "another flow holds the valve";
    pk::xp_card_auto_resume();
    EXPECT_EQ(pk::xp_card_state(), std::optional<std::string>("running"));
    EXPECT_EQ(count("enter"), 0) << "a running card is left alone";
}

TEST_F(XpValveTest, NoCardRowKeepsTheResumeAwayForFifteenMinutesButNotThePause) {
    card_row_ = false;
    EXPECT_FALSE(pk::xp_card_resume());
    EXPECT_EQ(count("s"), pk::XP_CARD_SCAN_STEPS);
    ASSERT_FALSE(logged("xpcard").empty());
    EXPECT_EQ(logged("xpcard").back(),
              "no XP-card row on the panel \u2014 not looking again for 15 min (opening the panel every few seconds is "
              "heard in-game)");
    keys_.clear();
    advance(899.0);
    EXPECT_FALSE(pk::xp_card_resume());
    EXPECT_TRUE(keys_.empty());
    EXPECT_FALSE(pk::xp_card_pause());
    EXPECT_EQ(count("s"), pk::XP_CARD_SCAN_STEPS) << "the pause looks every time";
    ASSERT_FALSE(logged("xpcard").empty());
    EXPECT_EQ(logged("xpcard").back(), "no XP-card row on the panel \u2014 is a card actually started?");
    keys_.clear();
    advance(2.0);
    card_row_ = true;
    card_paused_ = true;
    EXPECT_TRUE(pk::xp_card_resume());
    EXPECT_EQ(count("enter"), 1);
    ASSERT_FALSE(logged("xpcard").empty());
    EXPECT_EQ(logged("xpcard").back(), "XP card RESUMED (1 hours 2 minutes 3 seconds left)");
    EXPECT_EQ(count("esc"), 1) << "the panel closes with one Escape and the world answers after it";
    EXPECT_EQ(open_, 0);
    EXPECT_EQ(game_menus_, 0);
}

TEST_F(XpValveTest, AFailedFlowLeavesAThrottledLineAndTheCallerGoesOn) {
    std::vector<std::string> dropped;
    seams_.install(quiet_error_sink(), [&](std::string_view tag, std::string_view step, const ErrorDescription& e) {
        dropped.push_back(std::string(tag) + "|" + std::string(step) + "|" + e.printable);
    });
    const auto inner = on_key_;
    on_key_ = [inner](const std::string& k) {
        if (k == "`") throw RuntimeError("panel key refused");
        inner(k);
    };
    EXPECT_NO_THROW(pk::xp_card_auto_resume());
    advance(30.0);
    EXPECT_NO_THROW(pk::xp_card_auto_pause());
    EXPECT_EQ(dropped, (std::vector<std::string>{"xpcard|resume the XP card|RuntimeError('panel key refused')",
                                                 "xpcard|pause the XP card|RuntimeError('panel key refused')"}));
    ASSERT_TRUE(pk::xp_card_lock().acquire(false)) << "the valve is free again";
    pk::xp_card_lock().release();
}

TEST_F(XpValveTest, TheFlowEndsWithNothingOpenHoweverManyLayersItLeft) {
    struct Case {
        const char* what;
        bool panel_answers, card_paused;
        int escapes;
    } cases[] = {
        {"a paused card: the panel alone", true, true, 1},
        {"a confirm box whose Confirm never spoke: the box and the panel", true, false, 2},
        // The panel's retry Escape opened the game menu; the close finds it by the probe.
        {"a panel that never spoke", false, false, 2},
    };
    for (const auto& c : cases) {
        keys_.clear();
        open_ = game_menus_ = 0;
        panel_answers_ = c.panel_answers;
        card_paused_ = c.card_paused;
        EXPECT_EQ(pk::xp_card_pause(), c.card_paused) << c.what;
        EXPECT_EQ(open_, 0) << c.what;
        EXPECT_EQ(count("esc"), c.escapes) << c.what;
        EXPECT_EQ(game_menus_, c.panel_answers ? 0 : 1) << c.what;
    }
}

}  // namespace corvel::testing
