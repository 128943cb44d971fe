// A sped-up test run: the engine's clock runs k times faster and its waits last 1/k in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/interrupt.h"
#include "base/sync.h"

namespace corvel::clock {
namespace {

double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a test at a scale and puts the process back on real time after, whatever happens.
struct AtScale {
    explicit AtScale(double k) { set_time_scale(k); }
    ~AtScale() { set_time_scale(1.0); }
};

TEST(TimeScale, TheEnvironmentsValueIsASpeedUpOfAtLeastOne) {
    struct Case {
        const char* text;
        double scale;
    };
    const std::vector<Case> cases = {
        {nullptr, 1.0}, {"", 1.0},     {"4", 4.0},    {"2.5", 2.5},  {"1", 1.0},   {"0.5", 1.0},
        {"0", 1.0},     {"-3", 1.0},   {"abc", 1.0},  {"3x", 1.0},   {"nan", 1.0}, {"inf", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_scale_from_text(c.text), c.scale) << (c.text ? c.text : "(none)");
}

TEST(TimeScale, MonotonicRunsScaleTimesFasterAndGoesOnWhereItStood) {
    const double before = monotonic();
    {
        AtScale fast(4.0);
        EXPECT_EQ(time_scale(), 4.0);
        const double m0 = monotonic();
        const double s0 = steady_now();
        EXPECT_GE(m0, before);
        EXPECT_LT(m0 - before, 0.5) << "the change made the clock jump";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double m1 = monotonic();
        const double s1 = steady_now();
        EXPECT_NEAR((m1 - m0) / (s1 - s0), 4.0, 0.2);
        // Scripts compare stamps with Python's clock, the steady one: a stamp crosses as its time.
        EXPECT_NEAR(to_steady_seconds(monotonic()), steady_now(), 0.05);
        EXPECT_NEAR(from_steady_seconds(to_steady_seconds(m1)), m1, 1e-6);
    }
    const double back = monotonic();
    const double s0 = steady_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NEAR((monotonic() - back) / (steady_now() - s0), 1.0, 0.1);
    EXPECT_GT(back, before);
}

TEST(TimeScale, TheEnginesWaitsLastAFractionOfTheirSecondsInRealTime) {
    Event never;
    Lock held;
    ASSERT_TRUE(held.acquire());
    struct Case {
        std::string name;
        std::function<void()> wait;
    };
    const std::vector<Case> cases = {
        {"clock::sleep", [] { sleep(2.0); }},
        {"interrupt::sleep", [] { interrupt::sleep(2.0); }},
        {"Event::wait", [&] { EXPECT_FALSE(never.wait(2.0)); }},
        {"Lock::acquire", [&] { EXPECT_FALSE(held.acquire(true, 2.0)); }},
    };
    AtScale fast(10.0);
    for (const Case& c : cases) {
        const double s0 = steady_now();
        const double m0 = monotonic();
        c.wait();
        const double real = steady_now() - s0;
        EXPECT_GE(real, 0.19) << c.name << " came back early";
        EXPECT_LT(real, 1.5) << c.name << " waited its seconds in real time";
        EXPECT_GE(monotonic() - m0, 1.99) << c.name << " ended before its engine seconds passed";
    }
    held.release();
}

}  // namespace
}  // namespace corvel::clock
