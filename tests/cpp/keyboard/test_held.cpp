// Held keys and their repeaters, with every event landing in the fake desktop's SendInput.
#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "base/threads.h"
#include "keyboard_fixture.h"

namespace kb = corvel::keyboard;
using corvel::testing::key_in;
using corvel::testing::KeyInput;
using corvel::testing::KeyboardTest;

namespace {

// Lets two threads go at the same moment. Not std::barrier: the C++ library of the Windows build
// (GCC 12's, without a futex) can lose the wake-up of an atomic wait, and a barrier over it hangs.
class TwoStart {
public:
    void arrive_and_wait() {
        std::unique_lock lk(m_);
        if (++arrived_ == 2) {
            all_.notify_all();
            return;
        }
        all_.wait(lk, [this] { return arrived_ == 2; });
    }

private:
    std::mutex m_;
    std::condition_variable all_;
    int arrived_ = 0;
};

class HeldKeys : public KeyboardTest {
protected:
    void TearDown() override {
        kb::release_all();
        wait_no_repeaters();
        KeyboardTest::TearDown();
    }
    static bool wait_no_repeaters(double timeout = 2.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (!kb::detail::repeating_keys().empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    int count(int vk, bool down) {
        auto s = os->sent();
        return static_cast<int>(std::count(s.begin(), s.end(), key_in(vk, down ? 0 : 2)));
    }
};

}  // namespace

TEST_F(HeldKeys, QuickReleaseGetsNoRepeat) {
    kb::keydown("w");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kb::keyup("w");
    ASSERT_TRUE(wait_no_repeaters());
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(87, 0), key_in(87, 2)}));
    EXPECT_TRUE(kb::held_keys().empty());
}

TEST_F(HeldKeys, LongHoldRepeatsKeyDownsAfterTheDelay) {
    kb::keydown("d");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kb::keyup("d");
    auto& in = os->inputs;
    ASSERT_GE(in.size(), 4u);
    const double first_repeat = std::chrono::duration<double>(in[1].at - in[0].at).count();
    EXPECT_GE(first_repeat, 0.39);
    EXPECT_GE(count(68, true), 5);  // about 300 ms of repeats at 33 ms
    EXPECT_EQ(count(68, false), 1);
    ASSERT_FALSE(os->sent().empty());
    EXPECT_EQ(os->sent().back(), key_in(68, 2));  // nothing repeats after the release
}

// Keys held together share one hold thread, and each keeps its own timing: the first repeat the
// delay after its own key-down, then at most one every REPEAT_EVERY, and none after its key-up.
TEST_F(HeldKeys, KeysHeldTogetherShareOneHoldThreadAndKeepTheirOwnTiming) {
    auto hold_threads = [] {
        int n = 0;
        for (const auto& name : corvel::threads::live_names()) n += name.rfind("corvel-hold", 0) == 0;
        return n;
    };
    auto until = [this](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    kb::keydown("w");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kb::keydown("3");
    ASSERT_TRUE(until([&] { return count(87, true) >= 5 && count(51, true) >= 5; }));
    EXPECT_EQ(hold_threads(), 1);
    kb::keyup("w");
    kb::keyup("3");
    ASSERT_TRUE(wait_no_repeaters());
    std::vector<corvel::testing::SentInput> in;
    {
        std::lock_guard g(os->mu);
        in = os->inputs;
    }
    for (int code : {87, 51}) {
        std::vector<std::chrono::steady_clock::time_point> downs;
        for (const auto& e : in)
            if (e.in == key_in(code, 0)) downs.push_back(e.at);
        ASSERT_GE(downs.size(), 5u) << code;
        EXPECT_GE(std::chrono::duration<double>(downs[1] - downs[0]).count(), kb::REPEAT_DELAY - 0.01) << code;
        for (size_t i = 2; i < downs.size(); ++i)
            EXPECT_GE(std::chrono::duration<double>(downs[i] - downs[i - 1]).count(), kb::REPEAT_EVERY - 0.001)
                << code << ", repeat " << i;
        const auto up = std::find_if(in.begin(), in.end(), [&](const auto& e) { return e.in == key_in(code, 2); });
        ASSERT_NE(up, in.end()) << code;
        EXPECT_LE(downs.back(), up->at) << code << ": a repeat after the key-up";
    }
    // A later hold is served by the same thread: none is started for it.
    kb::keydown("d");
    ASSERT_TRUE(until([&] { return count(68, true) >= 2; }));
    EXPECT_EQ(hold_threads(), 1);
}

TEST_F(HeldKeys, SecondKeyDownOfAHeldKeyKeepsOneRepeater) {
    kb::keydown("s");
    kb::keydown("s");
    EXPECT_EQ(count(83, true), 2);
    EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"s"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(kb::detail::repeating_keys().size(), 1u);
    kb::keyup("s");
    EXPECT_TRUE(wait_no_repeaters());
    EXPECT_TRUE(kb::held_keys().empty());
}

// The escape walk holds its side key under its own name while the patrol's leg holds and lets go of
// the same key: the key stays down until both have let go, in either order.
TEST_F(HeldKeys, AKeyHeldByTwoHoldersStaysDownUntilBothLetGo) {
    struct Case {
        const char* first_off;
    };
    for (const Case c : {Case{"leg"}, Case{"escape"}}) {
        SCOPED_TRACE(c.first_off);
        os->inputs.clear();
        kb::keydown("d");
        kb::keydown_for("escape", "d");
        if (std::string(c.first_off) == "leg")
            kb::keyup("d");
        else
            kb::keyup_for("escape", "d");
        EXPECT_EQ(count(68, false), 0);
        EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"d"}));
        if (std::string(c.first_off) == "leg")
            kb::keyup_for("escape", "d");
        else
            kb::keyup("d");
        EXPECT_EQ(count(68, false), 1);
        EXPECT_TRUE(kb::held_keys().empty());
        EXPECT_TRUE(wait_no_repeaters());
    }
}

// A new leg lets go of the direction keys the last one left down, never of one another holder walks on.
TEST_F(HeldKeys, MovementReleaseLeavesANamedHoldersKeyDown) {
    kb::keydown_for("escape", "d");
    kb::keydown("d");
    kb::keydown("w");
    os->inputs.clear();
    EXPECT_EQ(kb::release_movement_keys(), (std::vector<std::string>{"w"}));
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(87, 2)}));
    EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"d"}));
    kb::keyup_for("escape", "d");  // the unnamed hold went with the movement release
    EXPECT_EQ(count(68, false), 1);
    EXPECT_TRUE(kb::held_keys().empty());
    kb::keydown_for("escape", "a");
    EXPECT_EQ(kb::release_all(), (std::vector<std::string>{"a"}));
    kb::keydown("a");
    os->inputs.clear();
    kb::keyup("a");  // release_all forgot the escape's hold too
    EXPECT_EQ(count(65, false), 1);
    EXPECT_TRUE(wait_no_repeaters());
}

TEST_F(HeldKeys, ReleaseAllGoesInSortedOrderAndMovementKeysOnlyTakeWasd) {
    EXPECT_TRUE(kb::release_all().empty());
    EXPECT_TRUE(os->sent().empty());

    kb::keydown("w");
    kb::keydown("3");
    kb::keydown("up");
    os->inputs.clear();
    EXPECT_EQ(kb::release_movement_keys(), (std::vector<std::string>{"w"}));
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(87, 2)}));
    EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"3", "up"}));

    kb::keydown("lalt");
    os->inputs.clear();
    EXPECT_EQ(kb::release_all(), (std::vector<std::string>{"3", "lalt", "up"}));
    auto s = os->sent();
    ASSERT_GE(s.size(), 3u);
    std::vector<KeyInput> ups;
    for (const auto& e : s)
        if (e.flags & 2) ups.push_back(e);
    EXPECT_EQ(ups, (std::vector<KeyInput>{key_in(51, 2), key_in(164, 2), key_in(38, 3)}));
    EXPECT_TRUE(wait_no_repeaters());
}

TEST_F(HeldKeys, NamesAreKeptAsGivenAndOnlyTheirOwnFormReleasesThem) {
    kb::keydown("W");
    ASSERT_FALSE(os->sent().empty());
    EXPECT_EQ(os->sent().front(), key_in(87, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(kb::detail::repeating_keys(), (std::vector<std::string>{"W"}));
    EXPECT_TRUE(kb::release_movement_keys().empty());
    EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"W"}));
    kb::keyup("W");
    EXPECT_TRUE(wait_no_repeaters());
}

TEST_F(HeldKeys, UnknownNameStaysHeldAndReleaseAllDropsIt) {
    EXPECT_THROW(kb::keydown("nokey"), corvel::ValueError);
    EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"nokey"}));
    EXPECT_TRUE(kb::detail::repeating_keys().empty());
    EXPECT_EQ(kb::release_all(), (std::vector<std::string>{"nokey"}));
    EXPECT_TRUE(kb::held_keys().empty());
    EXPECT_THROW(kb::keyup("nokey"), corvel::ValueError);
}

TEST_F(HeldKeys, KeyupOfANeverHeldKeyStillSendsItsKeyUp) {
    kb::keyup("a");
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(65, 2)}));
}

TEST_F(HeldKeys, FailingRepeatEndsTheRepeaterButKeepsTheKeyHeld) {
    kb::keydown("a");
    os->input_result = [](const KeyInput&) -> unsigned { throw corvel::OSError("agent gone"); };
    EXPECT_TRUE(wait_no_repeaters(1.5));
    EXPECT_EQ(kb::held_keys(), (std::vector<std::string>{"a"}));
    os->input_result = nullptr;
}

// keydown and keyup of one key on two threads: whatever the interleaving, a key that is not held
// has no repeater left sending key-downs.
TEST_F(HeldKeys, RacingKeydownAndKeyupNeverLeaveARepeaterBehind) {
    // A slow key-down widens the window between recording the key and starting its repeater.
    os->input_result = [](const KeyInput& e) -> unsigned {
        if (!(e.flags & 2)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 1;
    };
    for (int round = 0; round < 40; ++round) {
        TwoStart start;
        std::thread down([&] {
            start.arrive_and_wait();
            kb::keydown("w");
        });
        std::thread up([&] {
            start.arrive_and_wait();
            if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(500));
            kb::keyup("w");
        });
        down.join();
        up.join();
        const auto held = kb::held_keys();
        if (held.empty()) {
            ASSERT_TRUE(wait_no_repeaters(0.5)) << "round " << round << ": a repeater outlived its key";
        } else {
            EXPECT_EQ(kb::detail::repeating_keys(), (std::vector<std::string>{"w"})) << "round " << round;
            kb::keyup("w");
            ASSERT_TRUE(wait_no_repeaters(0.5)) << "round " << round;
        }
    }
    // And nothing keeps pressing afterwards.
    const auto n = os->sent().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(os->sent().size(), n);
}

// The exit routine's release: a filler held by a background thread goes too, and a thread that goes
// on walking afterwards presses nothing down again.
TEST_F(HeldKeys, ExitReleaseLetsEverythingGoAndNothingIsHeldAgain) {
    kb::keydown("w");
    kb::keydown("3");
    os->inputs.clear();
    EXPECT_EQ(kb::release_for_exit(), (std::vector<std::string>{"3", "w"}));
    EXPECT_EQ(os->sent(), (std::vector<KeyInput>{key_in(51, 2), key_in(87, 2)}));
    EXPECT_TRUE(wait_no_repeaters());

    os->inputs.clear();
    kb::keydown("d");
    EXPECT_TRUE(kb::held_keys().empty());
    EXPECT_TRUE(kb::detail::repeating_keys().empty());
    EXPECT_TRUE(os->sent().empty());
    kb::detail::reopen_after_exit_release();

    // The dropped key-down left no holder behind: in the next run another holder's let-go lifts it.
    kb::keydown_for("escape", "d");
    kb::keyup_for("escape", "d");
    EXPECT_EQ(count(68, false), 1) << "the key stayed down after its only holder let go";
    EXPECT_TRUE(kb::held_keys().empty());
}

// A keydown racing the exit release either is released by it or holds nothing: no key is left down.
TEST_F(HeldKeys, KeydownRacingTheExitReleaseNeverLeavesAKeyDown) {
    for (int round = 0; round < 50; ++round) {
        os->inputs.clear();
        TwoStart go;
        std::thread walker([&] {
            go.arrive_and_wait();
            kb::keydown("a");
        });
        go.arrive_and_wait();
        kb::release_for_exit();
        walker.join();
        EXPECT_TRUE(kb::held_keys().empty()) << "round " << round;
        ASSERT_TRUE(wait_no_repeaters());
        const int downs = count(65, true), ups = count(65, false);
        EXPECT_TRUE((downs == 0 && ups == 0) || (downs >= 1 && ups == 1 && os->sent().back() == key_in(65, 2)))
            << "round " << round << ": " << downs << " down, " << ups << " up";
        kb::detail::reopen_after_exit_release();
    }
}

// A background thread that keeps pressing (a potion, a swing) while the process ends: once the
// exit release has begun, no press begins, and the one it caught in flight ends with its key-up.
TEST_F(HeldKeys, NoPressBeginsOnceTheExitReleaseHasBegun) {
    kb::set_delay_down(0.005);
    for (int round = 0; round < 20; ++round) {
        os->inputs.clear();
        std::atomic<bool> quit{false};
        std::atomic<int> presses{0};
        std::thread presser([&] {
            while (!quit.load()) {
                kb::keypress("f");
                ++presses;
            }
        });
        while (presses.load() < 2) std::this_thread::yield();
        kb::release_for_exit();
        const auto at_return = os->sent();
        while (presses.load() < 2 + 3) std::this_thread::yield();  // it goes on calling keypress
        quit = true;
        presser.join();
        const auto after = os->sent();
        ASSERT_FALSE(at_return.empty());
        EXPECT_EQ(at_return.back(), key_in(70, 2)) << "round " << round << ": f left down at the exit";
        const auto later = std::vector<KeyInput>(after.begin() + static_cast<long>(at_return.size()), after.end());
        EXPECT_EQ(std::count(later.begin(), later.end(), key_in(70, 0)), 0) << "round " << round << ": a press began";
        kb::detail::reopen_after_exit_release();
    }
}

// A walker lets its key go just as the run closes: the key is out of the held set, so the close
// does not list it, but its key-up is still on its way. The close returns (and the link with the
// game closes) only after that key-up went.
TEST_F(HeldKeys, LettingGoWaitsForAKeyUpAnotherThreadHasBegun) {
    corvel::Event keyup_reached, keyup_may_go;
    os->input_result = [&](const KeyInput& e) -> unsigned {
        if (e == key_in(87, 2)) {
            keyup_reached.set();
            keyup_may_go.wait(5.0);
        }
        return 1;
    };
    kb::keydown("w");
    std::thread walker([] { kb::release_movement_keys(); });
    ASSERT_TRUE(keyup_reached.wait(5.0));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        kb::let_go_of_everything(2.0);
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool closed_before_the_keyup = closed.load();
    keyup_may_go.set();
    walker.join();
    closer.join();
    kb::close_key_downs(false);
    os->input_result = nullptr;
    EXPECT_FALSE(closed_before_the_keyup) << "the run closed while a key-up was still on its way";
}
