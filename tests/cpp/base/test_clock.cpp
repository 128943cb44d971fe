#include <gtest/gtest.h>

#include <utility>

#include <string>

#include <vector>

#include <array>
#include <atomic>
#include <memory>

#include <ctime>
#include <thread>

#include "base/clock.h"

namespace corvel::clock {
namespace {

TEST(Clock, MonotonicStartsHighAndNeverGoesBack) {
    double a = monotonic();
    EXPECT_GE(a, 1'000'000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double b = monotonic();
    EXPECT_GT(b, a);
    // "Never" (0.0) is always long ago.
    EXPECT_GT(b - 0.0, 100'000.0);
}

TEST(Clock, ManualClockDrivesMonotonicUntilRemoved) {
    {
        ScopedManualClock manual;
        EXPECT_EQ(monotonic(), 1'000'000.0);
        manual->advance(2.5);
        EXPECT_EQ(monotonic(), 1'000'002.5);
        manual->set(5'000'000.0);
        // Visible from other threads too.
        double seen = 0;
        std::thread([&] { seen = monotonic(); }).join();
        EXPECT_EQ(seen, 5'000'000.0);
    }
    double real = monotonic();
    EXPECT_NE(real, 5'000'000.0);
    EXPECT_GE(real, 1'000'000.0);
}

// A thread left running by a test keeps reading the clock while the test takes its manual clock away
// and destroys it: once install_manual(nullptr) has returned, no reading may still be inside the old
// clock. The "destroyed" clock reads 0 here, which no reading may ever show.
TEST(Clock, NoReadingIsStillInsideAManualClockOnceItIsRemoved) {
    std::atomic<bool> done{false};
    std::atomic<long long> dead_reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done.load())
                if (monotonic() == 0.0) dead_reads.fetch_add(1);
        });
    for (int i = 0; i < 20000; ++i) {
        auto manual = std::make_unique<ManualClock>(2'000'000.0);
        install_manual(manual.get());
        install_manual(nullptr);
        manual->set(0.0);  // what the readers would see of a clock that is gone
        manual.reset();    // and ThreadSanitizer of one read after its end
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(dead_reads.load(), 0);
}

TEST(Clock, WallTimeIsUnixSeconds) {
    double before = static_cast<double>(std::time(nullptr));
    double w = wall_time();
    EXPECT_NEAR(w, before, 2.0);
}

std::time_t local_epoch(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(Clock, LocalTimeFieldsAndWeekday) {
    struct Case {
        int y, mo, d, h, mi, s;
        double fraction;
        int ms, weekday;
    };
    const Case cases[] = {
        {2024, 1, 1, 12, 0, 0, 0.0, 0, 0},        // a Monday
        {2026, 9, 6, 23, 59, 59, 0.9996, 999, 6}, // a Sunday; milliseconds cut, not rounded
        {2025, 2, 28, 0, 0, 1, 0.0071, 7, 4},     // a Friday
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y * 10000 + c.mo * 100 + c.d);
        LocalTime t = local_time(static_cast<double>(local_epoch(c.y, c.mo, c.d, c.h, c.mi, c.s)) + c.fraction);
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        EXPECT_EQ(t.millisecond, c.ms);
        EXPECT_EQ(t.weekday, c.weekday);
    }
}

TEST(Clock, TextForms) {
    LocalTime t;
    t.year = 2026;
    t.month = 9;
    t.day = 1;
    t.hour = 3;
    t.minute = 4;
    t.second = 5;
    t.millisecond = 7;
    EXPECT_EQ(time_of_day_ms(t), "03:04:05.007");
    const std::vector<std::pair<std::array<int, 4>, std::string>> times = {
        {{0, 0, 0, 0}, "00:00:00.000"}, {{23, 59, 59, 999}, "23:59:59.999"}, {{12, 30, 7, 70}, "12:30:07.070"},
        {{9, 5, 60, 100}, "09:05:60.100"},  // a leap second
    };
    for (const auto& [hms, want] : times) {
        ASSERT_GE(hms.size(), 4u);
        t.hour = hms[0], t.minute = hms[1], t.second = hms[2], t.millisecond = hms[3];
        EXPECT_EQ(time_of_day_ms(t), want);
    }
    EXPECT_EQ(date_text(t), "2026-09-01");
    EXPECT_EQ(time_of_day_ms().size(), 12u);
    EXPECT_EQ(date_text().size(), 10u);
}

}  // namespace
}  // namespace corvel::clock
