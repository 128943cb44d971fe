// The hazard watch: the position read (age, press, the strictly newer answer), the combat switch's
// two states, the position trigger's tests, the fight-back's release, and the poller's passes.
#include "hazard_fixture.h"

namespace corvel::testing {
namespace {

TEST_F(HazardTest, APositionReadPressesTheKeyOnlyWhenTheKnownOneIsTooOld) {
    struct Case {
        std::optional<double> max_age;
        double age;
        bool presses;
    } cases[] = {
        {1.0, 0.5, false},
        {1.0, 1.0, true},
        {1.0, 3.0, true},
        {std::nullopt, 0.0, true},  // without a limit it always asks
    };
    for (const auto& c : cases) {
        stand(10, 20, c.age);
        const int before = position_presses();
        const TilePos p = pt::read_position(c.max_age);
        EXPECT_EQ(position_presses() - before, c.presses ? 1 : 0) << c.age;
        EXPECT_EQ(p, (TilePos{10, 20}));
    }
}

TEST_F(HazardTest, APositionReadWaitsForAStrictlyNewerAnswerAtMostEightTenths) {
    struct Case {
        bool answers;
        double delay;
        double waited_min, waited_max;
    } cases[] = {
        {true, 0.2, 0.2, 0.25},
        {false, 0.0, 0.8, 0.85},
        // An answer stamped with the very reading taken before the press is not newer: the read waits on.
        {true, 0.0, 0.8, 0.85},
    };
    for (const auto& c : cases) {
        stand(10, 20, 5.0);
        answers_ = c.answers;
        reply_delay_ = c.delay;
        if (c.delay == 0.0 && c.answers) {
            answers_ = false;
            press_throws_ = [] { shared_state::position().last_pos_time.store(clock::monotonic()); };
        }
        const double t0 = clock::monotonic();
        pt::read_position();
        const double waited = clock::monotonic() - t0;
        EXPECT_GE(waited, c.waited_min - 1e-9) << c.delay << " answers " << c.answers;
        EXPECT_LE(waited, c.waited_max) << c.delay << " answers " << c.answers;
        press_throws_ = nullptr;
    }
}

TEST_F(HazardTest, AFailingPressStillGivesTheLastKnownTile) {
    stand(33, 44, 5.0);
    press_throws_ = [] { throw RuntimeError("no key route"); };
    EXPECT_EQ(pt::read_position(1.0), (TilePos{33, 44}));
}

TEST_F(HazardTest, TheCombatSwitchTurnsAttacksOffOnlyWhileInsideAndOnlyBackWhatItTurnedOff) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    struct Step {
        int x, y;
        bool attacks;
        const char* line;
    } steps[] = {
        {5, 5, true, nullptr},
        {12, 12, false, "standing in the hazard at (12,12) \u2014 combat off until we are out of it"},
        {13, 12, false, nullptr},
        {25, 12, true, "out of the hazard at (25,12) \u2014 combat back on"},
        {26, 12, true, nullptr},
    };
    std::vector<std::string> expected;
    for (const auto& s : steps) {
        clock_->advance(1.0);
        pt::update_hazard_combat(s.x, s.y);
        EXPECT_EQ(combat::attack_enabled(), s.attacks) << s.x;
        if (s.line) expected.push_back(s.line);
    }
    auto lines = hazard_lines();
    lines.erase(lines.begin());  // the arming line
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"In the hazard. Combat off.", "Out of the hazard. Combat on."}));

    // Attacks a script switched off stay off outside.
    combat::disable_attack();
    pt::update_hazard_combat(30, 30);
    EXPECT_FALSE(combat::attack_enabled());
}

TEST_F(HazardTest, WithTheZonesEmptiedTheSwitchDoesNothingAndAttacksStayOff) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    pt::update_hazard_combat(12, 12);
    // reset_hazard_zones would give attacks back; empty the list as a bare state change instead.
    pt::publish_zones(std::make_shared<const std::vector<TileRect>>());
    pt::update_hazard_combat(50, 50);
    EXPECT_FALSE(combat::attack_enabled());
    EXPECT_TRUE(pt::hazard_combat_suppressed());
}

TEST_F(HazardTest, TheFightBackLetsGoOfTheHoldAndTheNextCheckInsideTakesItAgain) {
    pt::install_hooks();
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    pt::update_hazard_combat(12, 12);
    health::release_hazard_hold_hook()();
    EXPECT_FALSE(pt::hazard_combat_suppressed());
    combat::enable_attack();  // the fight-back's own switch
    clock_->advance(1.0);
    pt::update_hazard_combat(12, 13);
    EXPECT_FALSE(combat::attack_enabled());
    EXPECT_EQ(spoken(), (std::vector<std::string>{"In the hazard. Combat off.", "In the hazard. Combat off."}));
}

// Waits (real time) until n escapes have come and gone.
bool escapes_done(const std::function<std::vector<std::string>()>& lines, std::size_t n) {
    for (int i = 0; i < 500; ++i) {
        std::size_t done = 0;
        for (const auto& l : lines())
            if (l.rfind("escape ended", 0) == 0 || l.rfind("escape FAILED", 0) == 0) ++done;
        if (done >= n && !pt::internal::state().hazard_escape.busy()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int triggered(const std::vector<std::string>& lines) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("triggered at", 0) == 0; }));
}

TEST_F(HazardTest, ThePositionTriggerStartsAnEscapeOnlyOnTheArmedMapInsideAZone) {
    struct Case {
        std::optional<std::string> region;
        const char* line_map;
        int x, y;
        bool starts;
    } cases[] = {
        {std::string("marsh"), "North Marsh 2", 15, 15, true},
        {std::string("Marsh"), "north marsh 2", 15, 15, true},
        {std::string("marsh"), "", 15, 15, false},
        {std::string("marsh"), "Old Quarry", 15, 15, false},
        {std::nullopt, "Old Quarry", 15, 15, true},
        {std::nullopt, "Old Quarry", 25, 15, false},
    };
    for (const auto& c : cases) {
        reset_hazards();
        pt::enable_hazard_escape({zone(10, 20, 10, 20)}, 1.5, 0LL, c.region);
        stand(c.x, c.y);
        const int before = triggered(hazard_lines());
        pt::notify_position(c.x, c.y, c.line_map);
        if (c.starts) {
            ASSERT_TRUE(escapes_done([this] { return hazard_lines(); }, 1)) << c.line_map;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(triggered(hazard_lines()) - before, c.starts ? 1 : 0) << c.line_map << " " << c.x;
        clock_->advance(1.0);
        release_pollers_.set();
        pt::hazard_thread()->join(5.0);
        release_pollers_.clear();
    }
}

TEST_F(HazardTest, ThePositionTriggerDoesNothingWhileAnEscapeRunsOrOnceDisarmed) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    {
        SingleFlight::Guard busy{pt::internal::state().hazard_escape};
        ASSERT_TRUE(busy);
        pt::notify_position(15, 15, "Marsh");
        pt::notify_position(15, 16, "Marsh");
    }
    pt::disable_hazard_escape();
    pt::notify_position(15, 15, "Marsh");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(triggered(hazard_lines()), 0);
    EXPECT_EQ(position_presses(), 0) << "the trigger itself never presses";
}

TEST_F(HazardTest, ThePollerSkipsItsPassWhileAMenuFlowOwnsTheGameOrOffTheArmedMap) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)}, 1.5, 0LL, std::string("marsh"));
    stand(50, 50, 5.0);
    struct Case {
        bool menu;
        const char* map;
        bool reads;
    } cases[] = {
        {true, "North Marsh 2", false},
        {false, "", false},
        {false, "Old Quarry", false},
        {false, "North Marsh 2", true},
    };
    for (const auto& c : cases) {
        c.menu ? shared_state::pause_background.set() : shared_state::pause_background.clear();
        shared_state::set_current_map(c.map);
        const int before = position_presses();
        int passes = 0;
        pump_ = [&] {
            if (++passes > 1) throw ScriptExit{"Script aborted by user.", 1};
        };
        EXPECT_THROW(pt::hazard_loop(0.5, pt::internal::state().hazard_poller_gen.load()), ScriptExit);
        EXPECT_EQ(position_presses() - before, c.reads ? 1 : 0) << c.map << " menu " << c.menu;
    }
    shared_state::pause_background.clear();
}

TEST_F(HazardTest, AFailingPassIsLoggedAndThePollerGoesOnUntilTheExit) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    stand(15, 15, 5.0);
    keydown_fails_ = true;  // the escape walk fails at its first key
    int passes = 0;
    pump_ = [&] {
        if (++passes > 2) throw ScriptExit{"Script aborted by user.", 1};
    };
    EXPECT_THROW(pt::hazard_loop(0.5, pt::internal::state().hazard_poller_gen.load()), ScriptExit);
    const auto lines = hazard_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "poller error (continuing):"), 2) << "one per failed pass";
    const auto at = std::find(lines.begin(), lines.end(), "poller error (continuing):");
    ASSERT_NE(at, lines.end());
    EXPECT_TRUE(std::any_of(at + 1, lines.end(), [](const std::string& l) {
        return l.find("RuntimeError: key route down") != std::string::npos;
    })) << "the error's report follows on lines of its own";
    EXPECT_FALSE(pt::internal::state().hazard_escape.busy()) << "the walk let go of its lock";
    EXPECT_TRUE(held().empty());
}

TEST_F(HazardTest, ThePollerKnowsAFreshPositionWithoutAPress) {
    pt::enable_hazard_escape({zone(10, 20, 10, 20)});
    stand(50, 50, 0.3);
    int passes = 0;
    pump_ = [&] {
        if (++passes > 1) throw ScriptExit{"Script aborted by user.", 1};
    };
    EXPECT_THROW(pt::hazard_loop(0.5, pt::internal::state().hazard_poller_gen.load()), ScriptExit);
    EXPECT_EQ(position_presses(), 0);
}

}  // namespace
}  // namespace corvel::testing
