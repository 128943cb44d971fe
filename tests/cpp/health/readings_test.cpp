// HP readings and the two thresholds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "health/readings.h"
#include "health_fixture.h"

namespace corvel::testing {
namespace {

class Readings : public HealthTest {};

TEST_F(Readings, NothingStoredReadsAsNeverRead) {
    const auto r = health::hp_reading();
    EXPECT_EQ(r.hp, 0);
    EXPECT_EQ(r.age, 1000000000.0);
    reading(4000, 100, 3.0);
    EXPECT_EQ(health::hp_reading().age, 3.0);
    health::reset_run_counters();
    EXPECT_EQ(health::hp_reading().age, 1000000000.0);
}

TEST_F(Readings, TheCharacterThresholdIsNeverBelowMinHp) {
    struct Case {
        const char* min_hp;
        const char* pct;
        long long max_seen;
        long long threshold;
    };
    // A share above 100 would lie above the full HP: it is no share, min_hp alone counts.
    const Case cases[] = {{"25000", "0", 80000, 25000},  {"25000", "50", 80000, 40000},
                          {"25000", "50", 30000, 25000}, {"25000", "50", 0, 25000},
                          {"25000", "150", 20000, 25000}};
    for (const Case& c : cases) {
        health::reset_hp_max();
        config::set("min_hp", std::string(c.min_hp));
        config::set("min_hp_pct", std::string(c.pct));
        health::note_char_hp(c.max_seen);
        EXPECT_EQ(health::heal_threshold(), c.threshold) << c.pct << " of " << c.max_seen;
    }
}

TEST_F(Readings, ThePetThresholdFollowsThePetsOwnPool) {
    struct Case {
        const char* pct;
        long long max_seen;
        long long threshold;
    };
    const Case cases[] = {{"80", 60000, 48000}, {"80", 130050, 104040}, {"80", 0, 75000},
                          {"0", 60000, 75000},  {"0.0001", 100, 1}};
    for (const Case& c : cases) {
        health::reset_pet_hp_max();
        config::set("pet_min_hp_pct", std::string(c.pct));
        health::note_pet_hp(c.max_seen);
        EXPECT_EQ(health::pet_heal_threshold(), c.threshold) << c.pct << " of " << c.max_seen;
    }
}

TEST_F(Readings, OnlyPlausibleReadingsRaiseTheMaxima) {
    for (long long hp : {50000LL, 100000000LL, 0LL, -5LL, 40000LL}) {
        health::note_char_hp(hp);
        health::note_pet_hp(hp);
    }
    EXPECT_EQ(health::detail::state().hp_max_seen.load(), 50000);         // the ceiling keeps misreads out
    EXPECT_EQ(health::detail::state().pet_hp_max_seen.load(), 100000000);  // a pet has no ceiling
}

}  // namespace
}  // namespace corvel::testing
