// Casting: one ready slot per call, the log line, the T cache emptied after a press, the healer's
// continuous heal, and the held press that always lets go of its keys.
#include <stdexcept>

#include "../config/fresh_settings.h"
#include "buffs_fixture.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

using Events = std::vector<std::string>;

class BuffCasting : public BuffsTest {};

TEST_F(BuffCasting, NothingIsCastWhenTheCasterMayNotPress) {
    struct Case {
        const char* what;
        std::function<void(BuffCasting&)> configure;
        bool in_combat;
    } cases[] = {
        {"no slot", [](BuffCasting&) {}, false},
        {"attacking switched off", [](BuffCasting& t) { t.slot(1, "time cooldown", 30); combat::disable_attack(); }, false},
        {"no slot for fights", [](BuffCasting& t) { t.slot(1, "time cooldown", 30, false); }, true},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        combat::enable_attack();
        c.configure(*this);
        EXPECT_FALSE(buffs::maybe_use(c.in_combat)) << c.what;
        EXPECT_TRUE(events().empty()) << c.what;
    }
    combat::enable_attack();
    slot(1, "time cooldown", 30);
    {
        auto pause = shared_state::background_paused();
        EXPECT_FALSE(buffs::maybe_use(false)) << "a menu flow owns the client";
    }
    EXPECT_TRUE(buffs::maybe_use(false));
}

TEST_F(BuffCasting, OneSlotPerCallAndItsLine) {
    slot(1, "time cooldown", 30);
    slot(2, "time cooldown", 45.5);
    EXPECT_TRUE(buffs::maybe_use(false));
    EXPECT_EQ(presses(), Events{"1"});
    EXPECT_TRUE(buffs::maybe_use(false));
    EXPECT_EQ(presses(), (Events{"1", "2"}));
    EXPECT_FALSE(buffs::maybe_use(false));
    EXPECT_EQ(lines("buff"), (Events{"used buff skill 1 (time cooldown >= 30)", "used buff skill 2 (time cooldown >= 45.5)"}));
}

TEST_F(BuffCasting, ARageBuffFiresOnceTheReadingShowsItsRequirement) {
    slot(3, "rage", 50);
    t_line = "49;96.0";
    EXPECT_FALSE(buffs::maybe_use(false));
    clock_->advance(1.5);
    t_line = "50;96.0";
    EXPECT_TRUE(buffs::maybe_use(false));
    EXPECT_EQ(presses(), Events{"3"});
    EXPECT_EQ(lines("buff"), Events{"used buff skill 3 (rage >= 50)"});
    EXPECT_EQ(buffs::detail::t_cache().at, 0.0) << "the press spent rage: the cache is emptied";
    EXPECT_EQ(buffs::detail::t_cache().metric, std::nullopt);
}

TEST_F(BuffCasting, AFailedPressLeavesEveryClockAlone) {
    slot(1, "time cooldown", 30);
    on_press = [](const std::string&) { throw std::runtime_error("no such key"); };
    EXPECT_THROW(buffs::maybe_use(false), std::runtime_error);
    EXPECT_TRUE(buffs::detail::skill_last_used().empty());
}

class ContinuousHeal : public BuffsTest {
protected:
    void SetUp() override {
        BuffsTest::SetUp();
        healer();
    }
    void healer() {
        set({{"character_type", " Healer "}, {"continuous_heal_key", " 4 "}, {"continuous_heal_interval", "10"}});
    }
    void kill_now() { combat::combat_state().last_kill_time.store(clock_->now()); }
};

TEST_F(ContinuousHeal, OnlyAConfiguredHealerHeals) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        bool casts;
    } cases[] = {
        {"a healer by type", {}, true},
        {"a healer by the switch", {{"character_type", "warrior"}, {"healer", "yes"}}, true},
        {"no healer", {{"character_type", "warrior"}}, false},
        {"no key", {{"continuous_heal_key", " "}}, false},
        {"no interval", {{"continuous_heal_interval", "0"}}, false},
        {"a negative interval", {{"continuous_heal_interval", "-4"}}, false},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        buffs::reset_state();
        healer();
        set(c.settings);
        EXPECT_EQ(buffs::maybe_continuous_heal(false), c.casts) << c.what;
    }
}

TEST_F(ContinuousHeal, CastsOnItsIntervalAndOnceAtOnceAfterEachKill) {
    EXPECT_TRUE(buffs::maybe_continuous_heal(false));
    clock_->advance(1.0);
    EXPECT_FALSE(buffs::maybe_continuous_heal(false));
    kill_now();
    EXPECT_TRUE(buffs::maybe_continuous_heal(false)) << "a fresh kill casts inside the interval";
    clock_->advance(1.0);
    EXPECT_FALSE(buffs::maybe_continuous_heal(false)) << "once per kill";
    clock_->advance(10.0);
    EXPECT_TRUE(buffs::maybe_continuous_heal(false));
    EXPECT_EQ(lines("buff"), (Events{"continuous heal cast", "continuous heal cast \u2014 fresh kill", "continuous heal cast"}));
}

TEST_F(ContinuousHeal, InFightsOnlyWhenAllowed) {
    EXPECT_FALSE(buffs::maybe_continuous_heal(true));
    set({{"continuous_heal_use_during_fights", "true"}});
    kill_now();
    EXPECT_TRUE(buffs::maybe_continuous_heal(true));
    EXPECT_EQ(lines("buff"), Events{"continuous heal cast (replacing a combat swing) \u2014 fresh kill"});
}

TEST_F(ContinuousHeal, TheHeldCastIsHeldAtLeastATenthOfASecond) {
    set({{"continuous_heal_hold_seconds", "0.05"}});
    EXPECT_TRUE(buffs::maybe_continuous_heal(false));
    EXPECT_EQ(events(), (Events{"down 4", "wait", "up 4"}));
    EXPECT_NEAR(slept_, 0.1, 1e-9);
}

TEST_F(BuffCasting, AHeldCastLetsGoOfWhatItPressedOnEveryWayOut) {
    struct Case {
        const char* what;
        const char* key;
        const char* fail_down;  // the key-down that fails, or nullptr
        Events events;
    } cases[] = {
        {"a plain key", "4", nullptr, {"down 4", "wait", "wait", "wait", "wait", "up 4"}},
        {"a modifier pair", "Shift+4", nullptr, {"down shift", "down 4", "wait", "wait", "wait", "wait", "up 4", "up shift"}},
        {"the pair's key fails", "shift+4", "4", {"down shift", "down 4", "up shift", "shift+4"}},
        {"the modifier fails", "shift+4", "shift", {"down shift", "shift+4"}},
        {"a plain key fails", "4", "4", {"down 4", "4"}},
    };
    for (const auto& c : cases) {
        forget();
        const std::string fail = c.fail_down ? c.fail_down : "";
        on_down = [fail](const std::string& key) {
            if (key == fail) throw std::runtime_error("key refused");
        };
        buffs::held_cast(c.key, 0.35);
        EXPECT_EQ(events(), c.events) << c.what;
    }
}

TEST_F(BuffCasting, AnAbortDuringAHoldReleasesTheKeysAndPassesOn) {
    int waits = 0;
    seams_.install(clock::sleep_hook(), [&](double) {
        if (++waits == 2) throw ScriptExit{"Script aborted by user.", 1};
    });
    EXPECT_THROW(buffs::held_cast("ctrl+5", 0.35), ScriptExit);
    EXPECT_EQ(events(), (Events{"down ctrl", "down 5", "up 5", "up ctrl"})) << "no fallback press after an abort";
}

TEST_F(BuffCasting, AKeyOnTheFirstBarIsPressedAsIsWhileNoBarIsKnown) {
    struct Case {
        std::optional<std::string> key;
        std::string bare;
    } cases[] = {{" F3 ", "f3"}, {std::nullopt, ""}, {"", ""}, {"shift+4", "shift+4"}};
    for (const auto& c : cases) {
        std::optional<std::string_view> in;
        if (c.key) in = *c.key;
        EXPECT_EQ(buffs::ensure_tab_for(in), c.bare);
    }
    EXPECT_TRUE(events().empty()) << "no CapsLock while the bar is not known to be the second";
}

}  // namespace
}  // namespace corvel::testing
