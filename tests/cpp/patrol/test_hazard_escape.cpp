// The escape walk: the side ranking (distance, wall penalty, ties, a failing probe), the margin, and
// whole walks against the fake game: out by the cheapest side, turning after four unchanged samples,
// every side blocked, a verdict over every zone, disarmed mid-walk, single flight, the leg letting go
// of the escape's key, and an error or the run's exit inside the walk. No key stays down on any way out.
#include "hazard_fixture.h"

namespace corvel::testing {
namespace {

using Sides = std::vector<pt::EscapeSide>;

std::vector<std::string> names(const Sides& s) {
    std::vector<std::string> out;
    for (const auto& [n, d] : s) out.push_back(n);
    return out;
}

TEST_F(HazardTest, SidesRankByDistanceWithAWallPenaltyAndTheTableOrderOnTies) {
    const TileRect z{40, 60, 40, 60};
    auto no_walls = [](int, int) { return false; };
    struct Case {
        int x, y;
        std::function<bool(int, int)> wall;
        std::vector<std::string> order;
        const char* why;
    } cases[] = {
        {50, 60, no_walls, {"south", "west", "east", "north"}, "on the south edge row"},
        {50, 50, no_walls, {"west", "east", "north", "south"}, "all equal: the table order"},
        {38, 50, no_walls, {"west", "north", "south", "east"}, "beyond the west edge: cost 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(names(pt::escape_sides(z, c.x, c.y, 0, c.wall)), c.order) << c.why;
    // A taller zone: west at distance 0 but walled (cost 12) against north at 11, 12 and 13.
    const TileRect tall{40, 60, 40, 80};
    auto west_wall = [](int x, int) { return x == 38; };
    struct Tall {
        int y;
        std::function<bool(int, int)> wall;
        std::vector<std::string> order;
        const char* why;
    } tall_cases[] = {
        {51, west_wall, {"north", "west", "east", "south"}, "wall 12 vs 11"},
        {52, west_wall, {"west", "north", "east", "south"}, "wall 12 vs 12: table order"},
        {53, west_wall, {"west", "north", "east", "south"}, "wall 12 vs 13"},
        {51, [](int, int) -> bool { throw RuntimeError("no walls loaded"); }, {"west", "north", "east", "south"},
         "a failing probe: distance only"},
    };
    for (const auto& c : tall_cases) EXPECT_EQ(names(pt::escape_sides(tall, 40, c.y, 0, c.wall)), c.order) << c.why;
    // The distances come back signed.
    ASSERT_FALSE(pt::escape_sides(z, 38, 50, 0, no_walls).empty());
    EXPECT_EQ(pt::escape_sides(z, 38, 50, 0, no_walls)[0], (pt::EscapeSide{"west", -2}));
}

TEST_F(HazardTest, TheProbesLieTwoTilesPlusTheClearanceBeyondEachEdge) {
    std::vector<TilePos> probed;
    pt::escape_sides(TileRect{40, 60, 40, 60}, 45, 55, 10, [&](int x, int y) {
        probed.push_back({x, y});
        return false;
    });
    EXPECT_EQ(probed, (std::vector<TilePos>{{28, 55}, {72, 55}, {45, 28}, {45, 72}}));
    // The module's own ranking reads the walls of the wall model.
    nav::walls().append({38, 38, 0, 100});
    ASSERT_FALSE(pt::escape_sides(TileRect{40, 60, 40, 80}, 40, 51).empty());
    EXPECT_EQ(pt::escape_sides(TileRect{40, 60, 40, 80}, 40, 51)[0].first, "north");
}

TEST_F(HazardTest, TheMarginClearsThePadAndAFightsReachOrTheClearance) {
    EXPECT_EQ(pt::escape_margin(0), 8.0);
    EXPECT_EQ(pt::escape_margin(10), 10.0);
    const TileRect z{40, 60, 40, 60};
    struct Case {
        int x, y;
        bool out;
    } cases[] = {{31, 50, true}, {32, 50, false}, {69, 50, true}, {68, 50, false}, {50, 31, true}, {50, 68, false}};
    for (const auto& c : cases) EXPECT_EQ(pt::escaped(z, c.x, c.y, 8.0), c.out) << c.x << "," << c.y;
}

class EscapeWalk : public HazardTest {
protected:
    void arm(std::vector<pt::ZoneArg> zones) { pt::enable_hazard_escape(zones); }
    void expect_let_go() {
        EXPECT_TRUE(held().empty()) << "a key stayed down";
        EXPECT_FALSE(actions::nav_paused());
        EXPECT_FALSE(pt::internal::state().hazard_escape.busy());
    }
};

TEST_F(EscapeWalk, AClearWalkLeavesByTheCheapestSideAndHandsTheLegBack) {
    arm({zone(40, 60, 40, 60)});
    stand(42, 50);
    pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50);
    const TilePos end = shared_state::current_position();
    EXPECT_LE(end.x, 31);
    EXPECT_EQ(end.y, 50);
    EXPECT_EQ(key_log(), (std::vector<std::string>{"down a", "up a"}));
    expect_let_go();
    EXPECT_TRUE(combat::attack_enabled()) << "outside every zone: attacks back";
    EXPECT_FALSE(pt::hazard_combat_suppressed());
    EXPECT_EQ(pt::spin_check(), pt::ESCAPE_BAIL_TEXT);
    const auto lines = hazard_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "triggered at (42,50) in rect (40, 60, 40, 60); escaping");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "out of the hazard at (" + std::to_string(end.x) + ",50) \u2014 combat back on");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "escape ended at (" + std::to_string(end.x) + ",50) \u2014 clear");
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Hazard zone \u2014 escaping.", "Out of the hazard. Combat on."}));
}

TEST_F(EscapeWalk, TheLegLettingGoOfTheSameKeyLeavesItDownForTheEscape) {
    arm({zone(40, 60, 40, 60)});
    stand(42, 50);
    keyboard::keydown("a");  // the patrol's leg walks west too when the escape begins
    int presses = 0;
    press_throws_ = [&] {
        if (++presses == 2) keyboard::keyup("a");  // the leg ends while the escape walks on the key
    };
    pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50);
    EXPECT_EQ(key_log(), (std::vector<std::string>{"down a", "down a", "up a"})) << "the key came up before the escape let go";
    EXPECT_LE(shared_state::current_position().x, 31);
    EXPECT_EQ(shared_state::current_position().y, 50) << "the walk turned: its key had come up";
    expect_let_go();
}

TEST_F(EscapeWalk, FourUnchangedSamplesTurnTheWalkToTheNextSide) {
    arm({zone(40, 60, 40, 60)});
    stand(42, 50);
    blocked_ = [](TilePos t) { return t.x < 41; };  // the client's object the wall model does not know
    pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50);
    EXPECT_EQ(key_log(), (std::vector<std::string>{"down a", "up a", "down w", "up w"}));
    ASSERT_GE(spoken().size(), 2u);
    EXPECT_EQ(spoken()[1], "Escape blocked \u2014 trying north.");
    EXPECT_LE(shared_state::current_position().y, 31);
    expect_let_go();
    // Five presses answered with (41, 50) in a row: the first changes, four more are unchanged.
    EXPECT_EQ(pt::spin_check(), pt::ESCAPE_BAIL_TEXT);
}

TEST_F(EscapeWalk, EverySideBlockedCyclesTheSidesUntilTheDeadlineAndFails) {
    arm({zone(40, 60, 40, 60)});
    stand(50, 50);
    blocked_ = [](TilePos) { return true; };
    const double t0 = clock::monotonic();
    pt::do_escape(TileRect{40, 60, 40, 60}, 50, 50);
    const double took = clock::monotonic() - t0;
    EXPECT_GE(took, pt::ESCAPE_DEADLINE_SEC);
    EXPECT_LT(took, pt::ESCAPE_DEADLINE_SEC + 2.5);
    const auto said = spoken();
    std::vector<std::string> notices(said.begin() + 1, said.end() - 1);
    ASSERT_GE(notices.size(), 4u);
    EXPECT_EQ(notices[0], "Escape blocked \u2014 trying east.");
    EXPECT_EQ(notices[1], "Escape blocked \u2014 trying north.");
    EXPECT_EQ(notices[2], "Escape blocked \u2014 trying south.");
    EXPECT_EQ(notices[3], "Escape blocked \u2014 trying west.") << "wraps to the first ranked side";
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Still in the hazard. Trying again.");
    ASSERT_FALSE(hazard_lines().empty());
    EXPECT_EQ(hazard_lines().back(), "escape FAILED \u2014 still inside the hazard at (50,50) after 20s. Combat stays "
                                     "off and the next position line will start another attempt.");
    EXPECT_FALSE(combat::attack_enabled());
    EXPECT_TRUE(pt::hazard_combat_suppressed());
    EXPECT_EQ(pt::spin_check(), std::nullopt) << "no bail after a failed escape";
    expect_let_go();
}

TEST_F(EscapeWalk, LeavingTheZoneIntoAnotherArmedOneIsAFailedEscape) {
    arm({zone(40, 60, 40, 60), zone(0, 35, 45, 55)});
    stand(42, 50);
    pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50);
    EXPECT_LE(shared_state::current_position().x, 31);
    ASSERT_FALSE(hazard_lines().empty());
    EXPECT_EQ(hazard_lines().back().rfind("escape FAILED", 0), 0u);
    EXPECT_FALSE(combat::attack_enabled());
    expect_let_go();
}

TEST_F(EscapeWalk, TheDeadlineInTheMarginBandIsAClearEscape) {
    arm({zone(40, 60, 40, 60)});
    stand(42, 50);
    blocked_ = [](TilePos t) { return t.x < 36 || t.y < 36 || t.y > 64 || t.x > 64; };  // stuck inside the band
    pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50);
    ASSERT_FALSE(hazard_lines().empty());
    EXPECT_EQ(hazard_lines().back().rfind("escape ended at", 0), 0u);
    EXPECT_TRUE(combat::attack_enabled());
    EXPECT_EQ(pt::spin_check(), pt::ESCAPE_BAIL_TEXT);
    expect_let_go();
}

TEST_F(EscapeWalk, DisarmingStopsTheWalkAtItsNextTestAndTheWrapUpRuns) {
    arm({zone(40, 60, 40, 60)});
    stand(50, 50);
    blocked_ = [](TilePos) { return true; };
    int presses = 0;
    press_throws_ = [&] {
        if (++presses == 3) pt::disable_hazard_escape();
    };
    const double t0 = clock::monotonic();
    pt::do_escape(TileRect{40, 60, 40, 60}, 50, 50);
    EXPECT_LT(clock::monotonic() - t0, 3.0);
    EXPECT_EQ(presses, 3) << "three samples; the final read finds the third answer fresh";
    expect_let_go();
}

TEST_F(EscapeWalk, ASecondEscapeWhileOneWalksReturnsAtOnceSilently) {
    arm({zone(40, 60, 40, 60)});
    SingleFlight::Guard busy{pt::internal::state().hazard_escape};
    ASSERT_TRUE(busy);
    pt::do_escape(TileRect{40, 60, 40, 60}, 50, 50);
    EXPECT_EQ(hazard_lines().size(), 1u) << "only the arming line";
    EXPECT_TRUE(key_log().empty());
    EXPECT_TRUE(combat::attack_enabled());
}

TEST_F(EscapeWalk, TheRunsExitInsideTheWalkPassesOnAfterTheWrapUp) {
    arm({zone(40, 60, 40, 60)});
    stand(42, 50);
    int presses = 0;
    press_throws_ = [&] {
        if (++presses >= 1) throw ScriptExit{"Script aborted by user.", 1};
    };
    EXPECT_THROW(pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50), ScriptExit);
    expect_let_go();
    ASSERT_FALSE(key_log().empty());
    EXPECT_EQ(key_log().back(), "up a");
    EXPECT_TRUE(pt::hazard_combat_suppressed()) << "the verdict still ran: inside, attacks stay off";
    EXPECT_FALSE(combat::attack_enabled());
}

TEST_F(EscapeWalk, APauseOfTheRunLetsTheKeyUpAndTheWalkPressesItAgain) {
    arm({zone(40, 60, 40, 60)});
    stand(42, 50);
    int presses = 0;
    press_throws_ = [&] {  // the press's pump parks the thread for a pause here
        if (++presses == 2) shared_state::let_go_before_holding();
    };
    pt::do_escape(TileRect{40, 60, 40, 60}, 42, 50);
    const auto log = key_log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(log.begin(), log.begin() + 3)), (std::vector<std::string>{"down a", "up a", "down a"}));
    expect_let_go();
}

}  // namespace
}  // namespace corvel::testing
