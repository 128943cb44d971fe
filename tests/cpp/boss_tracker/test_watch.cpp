// The boss watch: which game lines are sightings or death broadcasts, the states and their moves,
// one alarm for many reports, and the name test.
#include <functional>

#include "actions/fusion.h"
#include "boss_fixture.h"
#include "combat/flags.h"
#include "combat/hooks.h"
#include "patrol/picker_hooks.h"

namespace corvel::testing {
namespace {

TEST_F(BossTest, GameLinesAreSightingsDeathBroadcastsOrNeither) {
    enum Kind { NEITHER, SIGHTING, DEATH };
    struct Case {
        const char* boss;
        const char* line;
        Kind kind;
    } cases[] = {
        {"Stone Warden", "nearby broadcast ; stone warden: You have not seen the last of me 12:03", DEATH},
        {"Stone Warden", "map broadcast;Stone Warden: back to dust 09:15", DEATH},
        {"Stone Warden", "broadcast ; Stone Warden: back to dust 09:15", DEATH},
        {"Stone Warden", "broadcast ; Rook: I saw Stone Warden by the bridge", DEATH},
        {"Stone Warden", "Guild ; broadcast ; Stone Warden: back to dust", NEITHER},
        {"Stone Warden", "12 ; Stone Warden ; 85%", SIGHTING},
        {"Stone Warden", "Stone Warden, 1,200 HP", SIGHTING},
        {"Stone Warden", "stone warden; 900 health", SIGHTING},
        {"Stone Warden", "Stone Warden casts Quake", NEITHER},
        {"Stone Warden", "Stone Wardens, 1,200 HP", NEITHER},
        {"Rook (Elder)", "12 ; Rook (Elder) ; 40%", SIGHTING},
        {"Rook (Elder)", "12 ; Rook Elder ; 40%", NEITHER},
        {"a.b+", "12 ; aXbb ; 40%", NEITHER},
        {"a.b+", "12 ; a.b+ ; 40%", SIGHTING},
    };
    for (const auto& c : cases) {
        bt::reset();
        bt::enable(c.boss);
        speech::dispatch(c.line);
        EXPECT_EQ(bt::boss_active(), c.kind == SIGHTING) << c.line;
        EXPECT_EQ(bt::boss_over(), c.kind == DEATH) << c.line;
        if (c.kind == SIGHTING) {
            EXPECT_EQ(bt::boss_last_distance(), std::nullopt) << c.line;
        }
    }
}

TEST_F(BossTest, ThreeChannelsRaiseOneAlarmOneWarningAndOneFleeCut) {
    bt::enable("Stone Warden");
    bt::note_sighting("entity scan", "hp=9000 9 tiles", 9.0);
    bt::note_sighting("combat target", "14y", 14.0);
    speech::dispatch("Stone Warden, 9,000 HP");
    ASSERT_TRUE(wait_cut());
    EXPECT_EQ(bt::boss_last_distance(), std::nullopt);
    EXPECT_EQ(lines_with("boss", "BOSS SIGHTED"),
              (std::vector<std::string>{"BOSS SIGHTED via entity scan: 'Stone Warden' hp=9000 9 tiles \u2014 the script "
                                        "must LEAVE this map now"}));
    EXPECT_EQ(speech_->spoken(), (std::vector<std::string>{"Stone Warden is here! Leaving the map."}));
    EXPECT_EQ(cuts_.load(), 1);
}

TEST_F(BossTest, TheAlarmsFleeCutStopsARunningCombatWorker) {
    // The real cut, counted as it ends; a worker with the attack switch off idles and presses nothing.
    seams_.install(bt::flee_cut_hook(), [this] {
        bt::flee_cut_hook().fallback();
        cuts_.fetch_add(1);
        cut_done_.set();
    });
    combat::disable_attack();
    combat::enable_single_target_attack();
    ASSERT_TRUE(combat::single_target_running());
    bt::enable("Stone Warden");
    bt::note_sighting("entity scan", "hp=9000 9 tiles", 9.0);
    ASSERT_TRUE(wait_cut());
    EXPECT_FALSE(combat::single_target_running()) << "the boss alarm left the combat worker armed";
    combat::disable_single_target_attack();  // ends the worker whatever the cut did
    for (int i = 0; i < 500 && combat::single_target_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    combat::enable_attack();
}

TEST_F(BossTest, ARearmForgetsASightingThatNoDeathBroadcastEnded) {
    bt::enable("Stone Warden");
    bt::note_sighting("entity scan", "", 4.0);
    ASSERT_TRUE(wait_cut());
    ASSERT_TRUE(bt::boss_active());
    bt::rearm();
    EXPECT_FALSE(bt::boss_active()) << "the boss is still taken as seen after the rearm";
    EXPECT_FALSE(bt::boss_over());
    bt::note_sighting("entity scan", "", 6.0);
    EXPECT_TRUE(bt::boss_active()) << "a sighting after the rearm counts again";
}

// The picker hands the boss watch its snapshot with the monsters it kept; a boss of millions of HP is
// not among those (the attackable rule stops at the NPC floor), so the watch reads the snapshot itself.
TEST_F(BossTest, ThePickersScanFindsABossOfMillionsOfHpListedAmongTheMonsters) {
    // The watch's answers go in for this test only.
    seams_.install(patrol::boss_check_entities_hook(), [](const auto&, const auto&, double) {});
    seams_.install(combat::is_boss_hook(), [](std::string_view) { return false; });
    seams_.install(combat::boss_sighting_hook(), [](const std::string&, const std::string&, std::optional<double>) {});
    seams_.install(actions::boss_check_now_hook(), [] { return false; });
    bt::install_hooks();
    bt::enable("Stone Warden");
    wire::EntitySnapshot snap;
    snap.self = {100000, 100000};
    snap.mobs = {wire::MobEntry{7, 6'000'000, 109000, 100000, "Stone Warden"}};
    patrol::boss_check_entities_hook()({}, snap, 1000.0);
    ASSERT_TRUE(wait_cut());
    EXPECT_TRUE(bt::boss_active());
    EXPECT_EQ(bt::boss_last_distance(), std::optional<double>(9.0));
}

TEST_F(BossTest, TheSpeechChannelQuotesTheFirstEightyCharactersOfTheLine) {
    bt::enable("Stone Warden");
    const std::string tail(100, '9');
    speech::dispatch("Stone Warden, " + tail + " HP");
    const std::string matched = "Stone Warden, " + tail + " HP";
    EXPECT_EQ(lines_with("boss", "BOSS SIGHTED"),
              (std::vector<std::string>{"BOSS SIGHTED via speech: 'Stone Warden' '" + matched.substr(0, 80) +
                                        "' \u2014 the script must LEAVE this map now"}));
}

TEST_F(BossTest, TheDeathBroadcastIsLoggedAndSpokenEveryTime) {
    bt::enable("Stone Warden");
    speech::dispatch("broadcast ; Stone Warden: dust 09:15");
    clock_->advance(1.0);  // past the logger's drop of an exact repeat
    speech::dispatch("broadcast ; Stone Warden: dust 09:16");
    EXPECT_EQ(lines_with("boss", "DEATH"),
              (std::vector<std::string>{
                  "DEATH broadcast heard: 'broadcast ; Stone Warden' \u2014 the boss map is safe again",
                  "DEATH broadcast heard: 'broadcast ; Stone Warden' \u2014 the boss map is safe again"}));
    ASSERT_EQ(speech_->spoken().size(), 2u);
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken()[0], "Stone Warden is dead. The boss map is safe again.");
}

TEST_F(BossTest, TheWatchMovesBetweenItsStates) {
    struct Expect {
        bool active, over;
        std::optional<double> dist;
    };
    bt::enable("Stone Warden");
    EXPECT_FALSE(bt::boss_active());
    EXPECT_FALSE(bt::boss_over());
    EXPECT_TRUE(bt::is_boss("  stone WARDEN "));
    EXPECT_FALSE(bt::is_boss("Stone  Warden"));

    struct Step {
        const char* what;
        std::function<void()> act;
        Expect want;
    } steps[] = {
        {"sighted", [] { bt::note_sighting("entity scan", "", 9.0); }, {true, false, 9.0}},
        {"sighted again: distance only", [] { bt::note_sighting("combat target", "14y", 14.0); }, {true, false, 14.0}},
        {"death broadcast", [] { speech::dispatch("broadcast ; Stone Warden: dust"); }, {false, true, 14.0}},
        {"respawned", [] { bt::note_sighting("entity scan", "", 3.0); }, {true, false, 3.0}},
        {"disabled while up", [] { bt::disable(); }, {false, false, 3.0}},
        {"a sighting while unarmed stores nothing", [] { bt::note_sighting("entity scan", "", 1.0); }, {false, false, 3.0}},
        {"no broadcast is heard while unarmed", [] { speech::dispatch("broadcast ; Stone Warden: dust"); }, {false, false, 3.0}},
        {"armed again", [] { bt::enable("Stone Warden"); }, {false, false, 3.0}},
        {"death broadcast unsighted", [] { speech::dispatch("broadcast ; Stone Warden: dust"); }, {false, true, 3.0}},
        {"rearm", [] { bt::rearm(); }, {false, false, 3.0}},
        {"sighted", [] { bt::note_sighting("entity scan", "", 5.0); }, {true, false, 5.0}},
        {"reset", [] { bt::reset(); }, {false, false, std::nullopt}},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(bt::boss_active(), s.want.active) << s.what;
        EXPECT_EQ(bt::boss_over(), s.want.over) << s.what;
        EXPECT_EQ(bt::boss_last_distance(), s.want.dist) << s.what;
    }
    EXPECT_FALSE(bt::is_boss("Stone Warden"));
    EXPECT_EQ(bt::detail::boss_name(), "Stone Warden");  // the name outlives the reset
    EXPECT_EQ(speech::handler_count(), 0u);
}

TEST_F(BossTest, DisablingKeepsTheDeathFlagAndDropsTheNameTest) {
    bt::enable("Stone Warden");
    speech::dispatch("broadcast ; Stone Warden: dust");
    bt::disable();
    EXPECT_TRUE(bt::boss_over());
    EXPECT_FALSE(bt::boss_active());
    EXPECT_FALSE(bt::is_boss("Stone Warden"));
}

TEST_F(BossTest, ArmingTwiceReplacesTheListenersAndForgetsAPendingSighting) {
    bt::enable("Stone Warden");
    bt::note_sighting();
    bt::enable("Stone Warden");
    EXPECT_EQ(speech::handler_count(), 2u);
    EXPECT_FALSE(bt::boss_active());
    EXPECT_EQ(lines_with("boss", "tracker armed").size(), 2u);
    ASSERT_FALSE(lines_with("boss", "tracker armed").empty());
    EXPECT_EQ(lines_with("boss", "tracker armed")[0],
              "tracker armed for 'Stone Warden' (death pattern: '^(?:(?:map|nearby)\\\\s+)?broadcast\\\\s*;.*Stone\\\\ "
              "Warden'; speech sighting pattern: '^(?:\\\\d+\\\\s*;\\\\s*Stone\\\\ Warden\\\\s*;|Stone\\\\ "
              "Warden\\\\s*[;,]\\\\s*[\\\\d,]+\\\\s*(?:HP|Health))')");
}

TEST_F(BossTest, ABlankNameArmsNothing) {
    bt::enable("   ");
    EXPECT_EQ(speech::handler_count(), 0u);
    EXPECT_FALSE(bt::detail::armed());
    EXPECT_FALSE(bt::is_boss(""));
    bt::note_sighting("entity scan", "", 2.0);
    EXPECT_EQ(bt::boss_last_distance(), std::nullopt);
    EXPECT_FALSE(bt::check_now());
}

TEST_F(BossTest, ABlankNameAfterAnArmingKeepsItsListenersButMatchesNoName) {
    bt::enable("Stone Warden");
    bt::enable(" ");
    EXPECT_EQ(speech::handler_count(), 2u);
    EXPECT_TRUE(bt::detail::armed());
    EXPECT_FALSE(bt::is_boss(""));
    EXPECT_FALSE(bt::is_boss("Stone Warden"));
}

}  // namespace
}  // namespace corvel::testing
