// Who may press a key now: after a death an errand's key-downs never reach the game by any route, nor
// any thread's but the recovery's own while a relaunch or a login walk runs or the game's agent is
// out; key-ups always go.
// Every event lands in the fake desktop's SendInput (the agent link is down).
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/sync.h"
#include "keyboard_fixture.h"
#include "shared_state/errands.h"
#include "shared_state/shared_state.h"

namespace kb = corvel::keyboard;
namespace ss = corvel::shared_state;
using corvel::Event;
using corvel::testing::KeyboardTest;

namespace {

struct GateRoute {
    const char* name;
    std::function<void()> press;  // one key (or a short text) down and up, on the calling thread
};

const std::vector<GateRoute>& gate_routes() {
    static const std::vector<GateRoute> r = {
        {"a key press", [] { kb::keypress("k"); }},
        {"a combination", [] { kb::keypress("lctrl+k"); }},
        {"a held key", [] {
             kb::keydown("k");
             std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the first repeat
             kb::keyup("k");
         }},
        {"digits as real keystrokes", [] { (void)kb::type_digits("7", 0.0, "sendinput"); }},
        {"digits by the key handler", [] { (void)kb::type_digits("7", 0.0, "handler"); }},
        {"text key by key", [] { kb::type_string("k", 0.0); }},
        {"text as Unicode events", [] { kb::type_unicode("k", 0.0); }},
        {"a real Enter in the quantity box", [] { (void)kb::submit_quantity("sendinput"); }},
    };
    return r;
}

class KeyGate : public KeyboardTest, public ::testing::WithParamInterface<GateRoute> {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        game_in_front();
    }
    void TearDown() override {
        kb::release_all();
        KeyboardTest::TearDown();
    }
    // The key-downs SendInput got since event number `from`.
    int downs(std::size_t from = 0) {
        const auto sent = os->sent();
        int n = 0;
        for (std::size_t i = from; i < sent.size(); ++i)
            if ((sent[i].flags & kb::KEYEVENTF_KEYUP) == 0) ++n;
        return n;
    }
    // Another thread that holds a relaunch until `done` is set.
    std::thread relaunch_elsewhere(Event& begun, Event& done) {
        return std::thread([&] {
            const ss::RelaunchMark relaunch;
            begun.set();
            done.wait(10.0);
        });
    }
};

TEST_P(KeyGate, AnErrandOvertakenByADeathPressesNothing) {
    const ss::ErrandToken errand;
    GetParam().press();
    ASSERT_GT(downs(), 0) << "the route pressed nothing before the death";
    const std::size_t before = os->sent().size();
    ss::begin_death_round();
    GetParam().press();
    EXPECT_EQ(downs(before), 0) << GetParam().name;
}

TEST_P(KeyGate, AThreadWithoutATokenKeepsItsKeysThroughADeath) {
    ss::begin_death_round();  // the recovery's own thread, the respawn script
    GetParam().press();
    EXPECT_GT(downs(), 0) << GetParam().name;
}

TEST_P(KeyGate, AnErrandBegunBeforeARelaunchPressesNothingAfterIt) {
    const ss::ErrandToken errand;
    Event begun, done;
    done.set();
    relaunch_elsewhere(begun, done).join();  // begun and over: the world the errand knew is gone
    ASSERT_TRUE(begun.is_set());
    GetParam().press();
    EXPECT_EQ(downs(), 0) << GetParam().name;
}

TEST_P(KeyGate, NoThreadButTheRelaunchsOwnPressesWhileItRuns) {
    Event begun, done;
    std::thread relaunch = relaunch_elsewhere(begun, done);
    ASSERT_TRUE(begun.wait(5.0));
    GetParam().press();
    const int during = downs();
    done.set();
    relaunch.join();
    EXPECT_EQ(during, 0) << GetParam().name;
    {
        const ss::RelaunchMark mine;  // the relaunch's own thread logs in with its keys
        GetParam().press();
    }
    EXPECT_GT(downs(), 0) << GetParam().name;
}

TEST_P(KeyGate, NoThreadButTheWalksOwnPressesWhileALoginWalkRuns) {
    std::thread([] { ss::set_login_thread_ident(ss::current_thread_ident()); }).join();  // another thread's walk
    ss::login_in_progress.set();
    GetParam().press();
    EXPECT_EQ(downs(), 0) << GetParam().name;
    ss::set_login_thread_ident(ss::current_thread_ident());
    GetParam().press();
    EXPECT_GT(downs(), 0) << GetParam().name;
}

TEST_P(KeyGate, NoThreadPressesIntoAClosedGameAndAnErrandBegunBeforeTheClosePressesNothingAfter) {
    const ss::ErrandToken errand;
    ss::set_game_closed(true);  // whatever Windows puts in front would take the key
    GetParam().press();
    const int closed = downs();
    ss::set_game_closed(false);  // the window came back
    GetParam().press();
    EXPECT_EQ(closed, 0) << GetParam().name;
    EXPECT_EQ(downs(), 0) << GetParam().name << ": the world the errand knew is gone";
}

// The client runs but its agent does not answer: nothing can read what a key would do, so no thread's
// key-down goes, by any route, until it answers; the relaunch that may follow keeps its own.
TEST_P(KeyGate, NoThreadPressesWhileTheGamesAgentIsOutButTheRelaunchsOwn) {
    ss::set_agent_out(true);
    GetParam().press();
    const int out = downs();
    std::size_t before = os->sent().size();
    {
        const ss::RelaunchMark mine;
        GetParam().press();
    }
    const int relaunch = downs(before);
    ss::set_agent_out(false);
    before = os->sent().size();
    GetParam().press();
    EXPECT_EQ(out, 0) << GetParam().name;
    EXPECT_GT(relaunch, 0) << GetParam().name;
    EXPECT_GT(downs(before), 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(EveryRoute, KeyGate, ::testing::ValuesIn(gate_routes()),
                         [](const ::testing::TestParamInfo<GateRoute>& i) {
                             std::string n;
                             for (char c : std::string(i.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// A key held when the death came: its repeats stop at once and its key-up still goes, so the game
// never keeps a key down that went down before.
TEST_F(KeyGate, AHeldKeysRepeatsStopAtTheDeathAndItsKeyUpStillGoes) {
    const ss::ErrandToken errand;
    kb::keydown("w");
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    ASSERT_GT(downs(), 1) << "no repeat before the death";
    ss::begin_death_round();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a repeat under way when it came
    const std::size_t at_death = os->sent().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kb::keyup("w");
    EXPECT_EQ(downs(at_death), 0);
    const auto sent = os->sent();
    EXPECT_EQ(sent.back(), corvel::testing::key_in(87, 2)) << "the key that went down came up";
}

}  // namespace
