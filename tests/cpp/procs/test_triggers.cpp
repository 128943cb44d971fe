// The proc engine's triggers (case-sensitive game lines) and the picks of each swing, over a manual
// clock and a fake T reading.
#include <cmath>

#include "../config/fresh_settings.h"
#include "procs_fixture.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

class ProcTriggers : public ProcsTest {
protected:
    void SetUp() override {
        ProcsTest::SetUp();
        arm_specials();
    }
    void say(const std::string& line) { speech::dispatch(line); }
};

TEST_F(ProcTriggers, TwoCriticalsInsideTheWindowMakePyroblastDueOnce) {
    struct Case {
        double gap;
        bool due;
    } cases[] = {{2.6, true}, {2.7, false}, {0.0, true}};
    for (const auto& c : cases) {
        procs::reset();
        say("Critical hit 120");
        clock_->advance(c.gap);
        say("Critical hit 95");
        EXPECT_EQ(procs::preempt(), c.due ? "3" : "") << c.gap;
        EXPECT_EQ(procs::detail::snapshot().critical_chain, c.due ? 2 : 1) << c.gap;
        clock_->advance(10);
    }
    procs::reset();
    say("Critical hit 1");
    say("Critical hit 2");
    say("Critical hit 3");
    EXPECT_EQ(lines("procs").size() - 1, 3u) << "one Pyroblast line per chain that became due, the armed line aside";
}

TEST_F(ProcTriggers, TheCriticalWindowHoldsItsBoundAndNothingBeyond) {
    // Clock readings chosen so the gap is the bound itself in double arithmetic (3.6 - 1.0 == 2.6),
    // then the nearest readings on either side of it, then a thousandth of a second off the bound
    // at the fixture's large clock readings.
    ASSERT_EQ(3.6 - 1.0, procs::CRITICAL_WINDOW_SEC);
    struct Case {
        double first, second;
        bool due;
    } cases[] = {
        {1.0, 3.6, true},
        {1.0, std::nextafter(3.6, 0.0), true},
        {1.0, std::nextafter(3.6, 10.0), false},
        {1'000'000.0, 1'000'000.0 + 2.599, true},
        {1'000'000.0, 1'000'000.0 + 2.601, false},
    };
    for (const auto& c : cases) {
        procs::reset();
        clock_->set(c.first);
        say("Critical hit 120");
        clock_->set(c.second);
        say("Critical hit 95");
        EXPECT_EQ(procs::preempt(), c.due ? "3" : "") << c.first << " then " << c.second;
        EXPECT_EQ(procs::detail::snapshot().critical_chain, c.due ? 2 : 1) << c.first << " then " << c.second;
    }
}

TEST_F(ProcTriggers, APyroblastPressEndsTheChainAndTheNextCriticalStartsAnother) {
    say("Critical hit 1");
    say("Critical hit 2");
    procs::note_press("3");
    EXPECT_EQ(procs::preempt(), "");
    say("Critical hit 3");  // the Pyroblast's own critical, inside the window of the last one
    EXPECT_EQ(procs::detail::snapshot().critical_chain, 1);
    EXPECT_EQ(procs::preempt(), "");
}

TEST_F(ProcTriggers, OnlyTheExactLinesTrigger) {
    struct Case {
        const char* line;
        bool suppress;
        bool vengeance;
        int chain;
    } cases[] = {
        {"Dodge", true, false, 0},           {"  Dodge  ", true, false, 0},     {"dodge", false, false, 0},
        {"Dodge.", false, false, 0},         {"Dodged", false, false, 0},       {"Dodged attack", false, true, 0},
        {"dodged attack", false, false, 0},  {"Dodged attack!", false, false, 0}, {"Critical", false, false, 0},
        {"Critical 5", false, false, 1},     {"critical hit 5", false, false, 0},
    };
    for (const auto& c : cases) {
        procs::reset();
        say(c.line);
        const auto s = procs::detail::snapshot();
        EXPECT_EQ(s.suppress_pending, c.suppress) << c.line;
        EXPECT_EQ(s.vengeance_ready_until > 0, c.vengeance) << c.line;
        EXPECT_EQ(s.critical_chain, c.chain) << c.line;
    }
}

TEST_F(ProcTriggers, ALineForASkillThatIsNotConfiguredChangesNothing) {
    corvel::testing::fresh_settings();
    set({{"vengeance_key", "e"}});
    say("Critical hit 1");
    say("Critical hit 2");
    say("Dodge");
    const auto s = procs::detail::snapshot();
    EXPECT_EQ(s.critical_chain, 0);
    EXPECT_FALSE(s.pyroblast_ready);
    EXPECT_FALSE(s.suppress_pending);
}

TEST_F(ProcTriggers, SuppressWaitsForRageAndForARageBuffWhoseTurnHasCome) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        const char* t;
        bool pyro_due;
        std::string key;
        std::size_t t_reads;
    } cases[] = {
        {"rage enough", {}, "60;1.0", false, "q", 1},
        {"rage short, nothing else due", {}, "49;1.0", false, "", 1},
        {"rage short, Pyroblast due", {}, "49;1.0", true, "3", 1},
        {"no reading", {}, nullptr, false, "", 1},
        {"a rage buff waits", {{"buf_skill_1_key", "1"}, {"buf_skill_1_condition", "rage"},
                               {"buf_skill_1_rage_requirement", "50"}, {"buf_skill_1_use_during_fights", "true"}},
         "60;1.0", false, "", 1},
        {"a rage buff waits, Suppress over buffs",
         {{"buf_skill_1_key", "1"}, {"buf_skill_1_condition", "rage"}, {"buf_skill_1_rage_requirement", "50"},
          {"buf_skill_1_use_during_fights", "true"}, {"suppress_over_buffs", "true"}},
         "60;1.0", false, "q", 1},
        {"no rage check", {{"suppress_min_rage", "0"}}, "0;1.0", false, "q", 0},
        {"no rage check, a rage buff has the turn",
         {{"suppress_min_rage", "0"}, {"buf_skill_1_key", "1"}, {"buf_skill_1_condition", "rage"},
          {"buf_skill_1_rage_requirement", "50"}, {"buf_skill_1_use_during_fights", "true"}},
         "0;1.0", false, "", 0},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        arm_specials();
        set(c.settings);
        procs::reset();
        buffs::reset_state();
        forget();
        t_line = c.t ? std::optional<std::string>(c.t) : std::nullopt;
        say("Dodge");
        if (c.pyro_due) {
            say("Critical hit 1");
            say("Critical hit 2");
        }
        EXPECT_EQ(procs::preempt(), c.key) << c.what;
        EXPECT_EQ(procs::preempt(), c.key) << c.what << ": asked again, nothing consumed";
        EXPECT_EQ(queries().size(), c.t_reads) << c.what;
        EXPECT_TRUE(procs::detail::snapshot().suppress_pending) << c.what;
        clock_->advance(5);
    }
}

TEST_F(ProcTriggers, AnyReportedPressEndsAPendingSuppressAndOnlyTaggedOnesAreLogged) {
    t_line = "80;1.0";
    say("Dodge");
    EXPECT_EQ(procs::preempt(), "q");
    const auto before = lines("procs").size();
    procs::note_press("j");
    EXPECT_FALSE(procs::detail::snapshot().suppress_pending);
    EXPECT_EQ(procs::preempt(), "");
    EXPECT_EQ(lines("procs").size(), before) << "an untagged key logs nothing";
    procs::note_press("tab2:e");
    procs::note_press("e");
    ASSERT_FALSE(lines("procs").empty());
    EXPECT_EQ(lines("procs").back(), "used special vengeance on 'e'");
}

TEST_F(ProcTriggers, VengeanceOpensForFiveSecondsAndCoolsDownForThree) {
    const double t = clock_->now();
    say("Dodged attack");
    EXPECT_EQ(procs::vengeance_pick(t + 5.0), "e");
    EXPECT_EQ(procs::vengeance_pick(t + 5.1), "");
    clock_->set(t + 1.0);
    procs::note_press("e");
    const double p = clock_->now();
    EXPECT_EQ(procs::vengeance_pick(p), "") << "the press closes the window";
    clock_->set(p + 1.0);
    say("Dodged attack");
    EXPECT_EQ(procs::vengeance_pick(p + 2.9), "");
    EXPECT_EQ(procs::vengeance_pick(p + 3.0), "e");
    EXPECT_EQ(procs::vengeance_pick(p + 6.0), "e");
    EXPECT_EQ(procs::vengeance_pick(p + 6.1), "");
}

TEST_F(ProcTriggers, RelentlessSlashIsCheckedAtMostEveryThreeSeconds) {
    t_line = "8;1.0";  // exactly relentless_combos
    const double t = clock_->now();
    EXPECT_EQ(procs::relentless_pick(t), "r");
    ASSERT_EQ(queries().size(), 1u);
    t_line = "20;1.0";
    EXPECT_EQ(procs::relentless_pick(t + 2.9), "") << "inside the gap: no look at all";
    ASSERT_EQ(queries().size(), 1u);
    clock_->set(t + 3.0);
    t_line = "7;1.0";
    EXPECT_EQ(procs::relentless_pick(t + 3.0), "");
    ASSERT_EQ(queries().size(), 2u);
    ASSERT_FALSE(queries().empty());
    EXPECT_DOUBLE_EQ(queries().back().timeout, 0.8);
}

TEST_F(ProcTriggers, AComboReservationHoldsTheSpenderAndStillStartsTheGap) {
    set({{"buf_skill_2_key", "2"}, {"buf_skill_2_condition", "combos"}, {"buf_skill_2_combos_requirement", "5"}});
    t_line = "20;1.0";
    const double t = clock_->now();
    EXPECT_EQ(procs::relentless_pick(t), "");
    EXPECT_TRUE(queries().empty());
    EXPECT_DOUBLE_EQ(procs::detail::snapshot().relentless_next_check, t + 3.0);
}

TEST_F(ProcTriggers, ARelentlessPressEmptiesTheSharedCache) {
    t_line = "9;1.0";
    EXPECT_EQ(procs::read_t_metric(), 9);
    procs::note_press("r");
    EXPECT_EQ(buffs::detail::t_cache().at, 0.0);
    EXPECT_EQ(procs::read_t_metric(), 9);
    EXPECT_EQ(queries().size(), 2u) << "the next reading asks the game although the last is not a second old";
}

TEST_F(ProcTriggers, TheOpenerIsLeapGougeFromAfarOnceItsCooldownIsOver) {
    set({{"leap_gouge_key", "g"}, {"kidney_strike_key", "k"}});
    struct Case {
        std::optional<double> yards;
        const char* key;
    } cases[] = {{16.0, "g"}, {40.0, "g"}, {15.9, "k"}, {0.0, "k"}, {std::nullopt, "k"}};
    for (const auto& c : cases) EXPECT_EQ(procs::leap_opener(c.yards), c.key) << c.yards.value_or(-1);
    EXPECT_EQ(procs::leap_opener_text("20"), "g");
    EXPECT_EQ(procs::leap_opener_text(" 20.5 "), "g");
    EXPECT_EQ(procs::leap_opener_text("far"), "k");
    procs::note_press("g");
    clock_->advance(29.9);
    EXPECT_EQ(procs::leap_opener(50.0), "k");
    EXPECT_EQ(procs::leap_opener(50.0), "k") << "Kidney Strike has no cooldown of its own";
    clock_->advance(0.1);
    EXPECT_EQ(procs::leap_opener(50.0), "g");
    config::set("kidney_strike_key", std::string(""));
    EXPECT_EQ(procs::leap_opener(5.0), "");
}

TEST_F(ProcTriggers, TheArmedLineListsTheTagsAsAList) {
    ASSERT_FALSE(lines("procs").empty());
    EXPECT_EQ(lines("procs").front(), "proc engine armed for ['pyroblast', 'relentless slash', 'suppress', 'vengeance']");
}

TEST_F(ProcTriggers, ArmingAgainInstallsNothingNewAndTheTriggersStillWork) {
    const auto count = speech::handler_count();
    procs::reset();
    procs::arm();
    EXPECT_EQ(speech::handler_count(), count);
    say("Dodge");
    EXPECT_TRUE(procs::detail::snapshot().suppress_pending);
}

TEST_F(ProcTriggers, ArmingPutsBackTheHandlersAClearTookAway) {
    speech::clear_handlers();
    say("Dodge");
    EXPECT_FALSE(procs::detail::snapshot().suppress_pending) << "no handler left";
    procs::arm();
    EXPECT_EQ(speech::handler_count(), 3u);
    say("Dodge");
    say("Dodged attack");
    EXPECT_TRUE(procs::detail::snapshot().suppress_pending);
    EXPECT_GT(procs::detail::snapshot().vengeance_ready_until, 0.0);
    procs::arm();
    EXPECT_EQ(speech::handler_count(), 3u) << "each handler once";
}

TEST_F(ProcTriggers, ResetClearsEveryOpportunity) {
    say("Dodge");
    say("Dodged attack");
    say("Critical hit 1");
    say("Critical hit 2");
    procs::note_press("g");
    procs::reset();
    const auto s = procs::detail::snapshot();
    EXPECT_TRUE(s.handlers_armed);
    EXPECT_EQ(s.critical_chain, 0);
    EXPECT_FALSE(s.pyroblast_ready || s.suppress_pending);
    EXPECT_EQ(s.last_critical_at + s.vengeance_ready_until + s.vengeance_next_ok + s.leap_ready_at + s.relentless_next_check, 0.0);
}

}  // namespace
}  // namespace corvel::testing
