// The fusion beast against a scripted character panel: the panel's opening proof, the scroll to the
// equipment row and what it hands on, the form rule, the public-area time and the mount control's
// guards and back-offs.
#include <cmath>
#include <limits>

#include "actions/fusion.h"
#include "actions/panel_summary.h"
#include "actions/public_time.h"
#include "actions/session_state.h"
#include "menu_fixture.h"
#include "navigation/hooks.h"
#include "actions/bag_tabs.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class FusionPanelTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        ac::detail::forget_public_time();
        ac::forget_mount_state();
        seams_.install(ac::query_panel_summary_hook(),
                       [this](std::string_view key, double timeout) { return fake_summary(key, timeout); });
        seams_.install(ac::note_bag_load_hook(), [this](long long cur, long long mx) { loads_.emplace_back(cur, mx); });
        seams_.install(navigation::game_signals_age_hook(), [this] { return silence_; });
        on_key_ = [this](const std::string& k) { panel_key(k); };
    }
    void TearDown() override {
        ac::detail::forget_public_time();
        ac::forget_mount_state();
        MenuTest::TearDown();
    }

    std::optional<std::string> fake_summary(std::string_view key, double timeout) {
        const double mark = now();
        press(std::string(key));
        const double deadline = now() + timeout;
        while (!pending_.empty() && pending_.begin()->first <= deadline) {
            advance(pending_.begin()->first - now());
            for (const auto& u : speech::utterances_since(mark))
                if (ac::is_panel_summary(u.text)) return u.text;
        }
        advance(deadline - now());
        return std::nullopt;
    }

    // The panel: the backtick opens it (after `silent_opens` unanswered tries), "w" steps up a ring
    // of rows from the last; Escape closes it silently, and with nothing open the game menu speaks.
    void panel_key(const std::string& k) {
        if (k == "`") {
            if (silent_opens_ > 0) {
                --silent_opens_;
                return;
            }
            open_ = true;
            row_ = -1;
            for (const auto& l : opening_lines_) say(l);
        } else if (k == "w" && open_ && !rows_.empty()) {
            row_ = row_ <= 0 ? static_cast<int>(rows_.size()) - 1 : row_ - 1;
            for (const auto& extra : before_row_) say(extra, 0.05);
            say(rows_[static_cast<std::size_t>(row_)]);
        } else if (k == "esc") {
            if (open_) {
                open_ = false;
            } else if (menu_) {
                menu_ = false;
            } else {
                menu_ = true;
                say("equipment");
            }
        }
    }

    int silent_opens_ = 0;
    bool open_ = false, menu_ = false;
    int row_ = -1;
    std::vector<std::string> opening_lines_{"Ranger01,123;Elf;female ; level 45"};
    std::vector<std::string> rows_;
    std::vector<std::string> before_row_;
    std::vector<std::pair<long long, long long>> loads_;
    std::optional<double> silence_;
};

TEST_F(FusionPanelTest, TheEquipmentRowTellsTheFormAndEveryRowBeforeItIsHandedOn) {
    rows_ = {"holding Iron Sword; wearing Leather Armor; incarnated in the form of  Red Hare ",
             "public area drop 1 hour 5 minutes 30 seconds remaining", "load 120/200"};
    const ac::FusionStatus s = ac::fusion_status();
    EXPECT_TRUE(s.first);
    EXPECT_EQ(s.second, std::optional<std::string>("Red Hare"));
    EXPECT_EQ(count("w"), 3);
    EXPECT_EQ(loads_, (std::vector<std::pair<long long, long long>>{{120, 200}}));
    ASSERT_TRUE(ac::public_time_left());
    EXPECT_NEAR(*ac::public_time_left(), 3930.0, 5.0) << "read on the way, counted down since";
    EXPECT_FALSE(open_ || menu_) << "every panel closed";
    ASSERT_FALSE(logged("fusion").empty());
    EXPECT_EQ(logged("fusion").back(), "panel: incarnated in 'Red Hare'");

    rows_ = {"holding Iron Sword; wearing Leather Armor"};
    EXPECT_EQ(ac::fusion_status(), (ac::FusionStatus{true, std::nullopt}));
    EXPECT_EQ(logged("fusion").back(), "panel: NOT incarnated");
}

TEST_F(FusionPanelTest, ALoadRowNoBagCanHoldIsNoReading) {
    // "w" walks the ring upward: the load rows come first, from the last, the equipment row ends it.
    rows_ = {"holding Iron Sword; wearing Leather Armor", " LOAD 4950 / 5000 ", "load 4950/2147483648",
             "load 99999999999999999/1"};
    (void)ac::fusion_status();
    EXPECT_EQ(loads_, (std::vector<std::pair<long long, long long>>{{4950, 5000}}))
        << "a damaged row must not read as a bag full past bursting, which sells the bag";
}

TEST_F(FusionPanelTest, WIsPressedOnlyAfterTheSummaryWasHeard) {
    struct Case {
        int silent_opens;
        std::vector<std::string> opening;
        bool found;
        int escapes_before_w;
    } cases[] = {
        {0, {"Ranger01,123;Elf"}, true, 0},
        {1, {"Ranger01,123;Elf"}, true, 1},              // one Escape between the two tries
        {2, {"Ranger01,123;Elf"}, false, 0},             // never open: no "w" at all
        {0, {"[World] Bob says: Ann,12;hi"}, false, 0},  // another player's chat proves nothing
    };
    for (const auto& c : cases) {
        keys_.clear();
        open_ = menu_ = false;
        silent_opens_ = c.silent_opens;
        opening_lines_ = c.opening;
        rows_ = {"holding Bow; wearing Robe"};
        EXPECT_EQ(ac::fusion_status().first, c.found) << c.silent_opens;
        const auto first_w = std::find(keys_.begin(), keys_.end(), "w");
        EXPECT_EQ(first_w != keys_.end(), c.found) << c.silent_opens;
        if (c.found) {
            EXPECT_EQ(std::count(keys_.begin(), first_w, std::string("esc")), c.escapes_before_w);
        }
        EXPECT_FALSE(open_ || menu_);
        advance(5.0);
    }
    EXPECT_NE(std::find(logged("fusion").begin(), logged("fusion").end(),
                        "panel: no summary line 6s after two backtick presses \u2014 fusion state unknown"),
              logged("fusion").end());
}

TEST_F(FusionPanelTest, RepeatsStopTheScrollButSilenceAndChatterDoNot) {
    // Rows differing only in case count as one: three in a row end the scroll.
    rows_ = {"Gang none", "gang NONE", "gang none"};
    EXPECT_EQ(ac::fusion_status(), (ac::FusionStatus{false, std::nullopt}));
    EXPECT_EQ(count("w"), 3);
    ASSERT_FALSE(logged("fusion").empty());
    EXPECT_EQ(logged("fusion").back(), "panel: equipment line never appeared \u2014 fusion state unknown");

    // Stat pings before each row are skipped; "holding" without ";" is not the equipment row.
    keys_.clear();
    rows_ = {"holding Bow; wearing Robe", "holding nothing", "title Wanderer"};
    before_row_ = {"5230; 3120"};
    EXPECT_EQ(ac::fusion_status(), (ac::FusionStatus{true, std::nullopt}));
    EXPECT_EQ(count("w"), 3);
}

TEST(FusionForm, MatchesWhenOneNameBeginsTheOther) {
    struct Case {
        const char* form;
        const char* name;
        bool same;
    } cases[] = {
        {"", "Red Hare", true},
        {"Red Hare", "", true},
        {"Bluish White Horse", "Bluish White Horse\u2014Cloud", true},
        {"bluish-white HORSE", "Bluish White Horse", true},
        {"Red Hare", "Bluish White Horse", false},
        {"White Horse", "Bluish White Horse", false},  // inside the other, not at its start
        {"!!!", "Red Hare", true},                      // no words left
    };
    for (const auto& c : cases) EXPECT_EQ(ac::fusion_form_matches(c.form, c.name), c.same) << c.form << " / " << c.name;
}

TEST(PublicTimeParse, OnlyTheRowWithEnglishUnitsAndRemainingReads) {
    struct Case {
        const char* line;
        std::optional<long long> seconds;
    } cases[] = {
        {"public area drop 1 hour 5 minutes 30 seconds remaining", 3930},
        {"Public Area Drop 2 HOURS remaining", 7200},
        {"public area drop 45 minutes remaining", 2700},
        {"public area drop 1 second remaining", 1},
        {"public area drop   remaining", 0},
        {"public area drop 1 hour 5 minutes", std::nullopt},
        {"public area drop 1:05:30 remaining", std::nullopt},
        {"public area drop 1.5 hours remaining", std::nullopt},
        {"public area drop 5 min remaining", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ac::parse_public_time(c.line), c.seconds) << c.line;
}

class PublicTimeTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        ac::detail::forget_public_time();
        saved_map_ = shared_state::current_map();
        seams_.install(navigation::game_signals_age_hook(), [this] { return silence_; });
    }
    void TearDown() override {
        seams_.restore_all();
        shared_state::set_current_map(saved_map_);
        ac::detail::forget_public_time();
        LoggerTest::TearDown();
    }
    Seams seams_;
    std::optional<double> silence_;
    std::string saved_map_;
};

TEST_F(PublicTimeTest, TheEstimateCountsDownOutsideTownAndPastTheFirstMinuteOfSilence) {
    EXPECT_EQ(ac::public_time_left(), std::nullopt);
    EXPECT_EQ(ac::public_time_consumed(), 0.0);
    ac::note_public_time("public area drop 1 hour remaining");
    shared_state::set_current_map("Forest of Mist");
    clock_->advance(100.0);
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 3500.0);

    // The town pause holds only while the character stands there.
    config::set("restock_npc_map", " Brightwater ");
    shared_state::set_current_map("Brightwater City");
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 3600.0);
    shared_state::set_current_map("Forest of Mist");
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 3500.0);

    // 300 s of silence: its first minute counts, 240 s do not.
    clock_->advance(200.0);
    silence_ = 300.0;
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 3540.0);
    silence_ = 30.0;
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 3300.0);
    EXPECT_DOUBLE_EQ(ac::public_time_consumed(), 300.0);

    // A later, higher reading replaces the pair; the first reading stays the base of consumption.
    ac::note_public_time("public area drop 2 hours remaining");
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 7200.0);
    EXPECT_DOUBLE_EQ(ac::public_time_consumed(), 0.0);
    clock_->advance(1e6);
    EXPECT_DOUBLE_EQ(*ac::public_time_left(), 0.0);
    EXPECT_DOUBLE_EQ(ac::public_time_consumed(), 3600.0);
}

class MountGuardTest : public FusionPanelTest {
protected:
    void SetUp() override {
        FusionPanelTest::SetUp();
        seams_.install(ac::nearest_mob_dist_hook(), [this] { return mob_; });
        seams_.install(ac::nav_to_main_tab_hook(), [this](std::string_view, double) {
            ++tab_walks_;
            return true;
        });
        rows_ = {"holding Bow; wearing Robe"};
    }
    std::optional<double> mob_;
    int tab_walks_ = 0;
};

TEST_F(MountGuardTest, AMonsterWithinTenTilesRefusesEveryMountInEitherMode) {
    struct Case {
        std::optional<double> dist;
        const char* name;
        const char* key;
        bool mount;
        bool answer;
        int presses;
    } cases[] = {
        {10.0, "", "f", true, false, 0},
        {10.0, "Red Hare", "", true, false, 0},
        {10.4, "", "", true, false, 0},          // no beast configured: a mount fails, nothing pressed
        {10.4, "", "", false, true, 0},           // and a dismount is done
        {std::numeric_limits<double>::infinity(), "", "f", true, true, 1},
        {std::nullopt, "", "f", true, true, 0},   // believed mounted already: no second press
        {3.0, "", "f", false, true, 1},           // a dismount passes the guard
    };
    for (const auto& c : cases) {
        keys_.clear();
        mob_ = c.dist;
        config::set("fusion_beast_name", c.name);
        config::set("fusion_beast", c.key);
        EXPECT_EQ(ac::set_fusion_beast(c.mount), c.answer) << (c.dist ? *c.dist : -1.0) << c.name << c.key;
        EXPECT_EQ(count("f"), c.presses) << (c.dist ? *c.dist : -1.0);
        EXPECT_TRUE(std::count(keys_.begin(), keys_.end(), std::string("`")) == 0);
    }
    ASSERT_FALSE(logged("fusion").empty());
    EXPECT_EQ(logged("fusion").front(),
              "not mounting \u2014 a monster is 10 tiles away and the game refuses mid-combat mounts; walking this leg "
              "instead");
}

TEST_F(MountGuardTest, LowPowerRefusesTheMountForNinetySecondsAndADismountStillRuns) {
    config::set("fusion_beast_name", "Red Hare");
    config::set("fusion_beast", "");
    seams_.install(speech::query_hook(), [this](std::string_view key, const std::shared_ptr<const Regex>& p, double) {
        press(std::string(key));
        return p->search(key == "t" ? "0;11.5" : "");
    });
    EXPECT_FALSE(ac::set_fusion_beast(true));
    EXPECT_EQ(tab_walks_, 0) << "nothing toggled";
    ASSERT_FALSE(logged("fusion").empty());
    EXPECT_EQ(logged("fusion").back(),
              "fusion power 11.5 < 12 \u2014 cannot mount 'Red Hare'; walking normal (will not re-check for 90s)");
    EXPECT_EQ(ac::fb_fail_state(), std::optional<bool>(true));

    keys_.clear();
    advance(89.0);
    EXPECT_FALSE(ac::set_fusion_beast(true));
    EXPECT_TRUE(keys_.empty()) << "inside the back-off nothing is pressed";
    EXPECT_TRUE(ac::set_fusion_beast(false)) << "on foot as read: the dismount is already met";
    EXPECT_TRUE(keys_.empty()) << "the panel read before says on foot, verified";
    ac::forget_mount_state();
    advance(2.0);
    EXPECT_FALSE(ac::set_fusion_beast(true));
    EXPECT_FALSE(keys_.empty()) << "after the back-off the panel is read again";
}

}  // namespace corvel::testing

namespace corvel::testing {

class BeastBagTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        seams_.install(actions::nav_to_main_tab_hook(), [](std::string_view, double) { return true; });
        on_key_ = [this](const std::string& k) {
            if (k != "down" || script_.empty()) return;
            const std::string row = script_[std::min(step_++, script_.size() - 1)];
            if (!row.empty()) say(row);
        };
    }
    std::vector<std::string> script_;
    std::size_t step_ = 0;
};

TEST_F(BeastBagTest, LagRepeatsAreForgivenTwiceAndAWrapOrTheCapEndsTheWalk) {
    struct Case {
        std::vector<std::string> rows;  // what each "down" makes the game say ("" nothing); the last repeats
        bool pressed;
        int downs;
    } cases[] = {
        {{"Red Hare"}, false, 4},                                         // the cursor never moves
        {{"Red Hare", "Red Hare", "Red Hare", "Bluish White Horse\u2014Cloud"}, true, 4},
        {{"Red Hare", "Golden Ox", "Red Hare"}, false, 3},                 // back at the first row
        {{"Red Hare", "Golden Ox", "Grey Wolf", "Red Hare"}, false, 4},
        {{"", "", "BLUISH white horse"}, true, 3},                          // silence counts for nothing
        {{""}, false, ac::FUSION_BAG_STEPS},
    };
    for (const auto& c : cases) {
        keys_.clear();
        script_ = c.rows;
        step_ = 0;
        ASSERT_FALSE(c.rows.empty());
        EXPECT_EQ(ac::fusion_bag_toggle("Bluish White Horse"), c.pressed) << c.rows.front();
        EXPECT_EQ(count("down"), c.downs) << c.rows.front();
        EXPECT_EQ(count("rctrl"), c.pressed ? 1 : 0);
        advance(2.0);
    }
}

}  // namespace corvel::testing

namespace corvel::testing {

TEST_F(MountGuardTest, AToggleTheGameIgnoresIsReadTwicePerAttemptThenBacksOffAMinute) {
    config::set("fusion_beast_name", "Red Hare");
    config::set("fusion_beast", "");
    seams_.install(speech::query_hook(), [this](std::string_view key, const std::shared_ptr<const Regex>& p, double) {
        press(std::string(key));
        return p->search(key == "t" ? "0;96.0" : "");
    });
    auto panel = on_key_;
    on_key_ = [this, panel](const std::string& k) {
        if (k == "down") say("Red Hare");  // the row is there; its Right Ctrl changes nothing
        panel(k);
    };
    EXPECT_FALSE(ac::set_fusion_beast(true));
    EXPECT_EQ(count("rctrl"), 2);
    EXPECT_EQ(count("`"), 5) << "the first read, then a verify and its stale-read re-read per attempt";
    const auto lines = logged("fusion");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "attempt 1: panel still shows the old state \u2014 re-reading once before judging (stale-read guard)"),
              1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "attempt 2: pressed Right Ctrl on 'Red Hare' and the panel STILL shows the old state after a fresh read; "
              "giving up");
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "Could not mount the fusion beast!");
    EXPECT_EQ(ac::fb_fail_state(), std::optional<bool>(true));
    EXPECT_DOUBLE_EQ(ac::fb_fail_until() - now(), ac::FUSION_FAIL_BACKOFF);

    keys_.clear();
    EXPECT_FALSE(ac::set_fusion_beast(true));
    EXPECT_TRUE(keys_.empty()) << "inside the minute nothing is pressed";
    advance(61.0);
    EXPECT_FALSE(ac::set_fusion_beast(true));
    EXPECT_EQ(count("rctrl"), 2) << "after the minute the flow runs again";
}

}  // namespace corvel::testing
