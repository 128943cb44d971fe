// The hunt ledger: one open approach, distance bands, abandonments, and its one-line summary.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "patrol/hunt_ledger.h"

namespace corvel::patrol {
namespace {

class HuntLedgerTest : public ::testing::Test {
protected:
    void SetUp() override { detail::reset_hunt_ledger(); }
    void TearDown() override { detail::reset_hunt_ledger(); }

    // Books n closed approaches at a distance.
    static void book(double tiles, long long won, long long lost) {
        for (long long i = 0; i < won + lost; ++i) {
            note_hunt_start("m", tiles);
            note_hunt_end(std::nullopt, i < won);
        }
    }
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(HuntLedgerTest, ApproachesCloseIntoTheirBand) {
    struct Case {
        const char* name;
        std::function<void()> steps;
        HuntLedger expected;
    };
    const std::vector<Case> cases = {
        {"a kill closes the open approach as won", [] { note_hunt_start("A", 12); note_hunt_won(); },
         {std::nullopt, {{10, {1, 0}}}, 0}},
        {"a new target abandons the old one", [] { note_hunt_start("A", 12); note_hunt_start("B", 40); note_hunt_won(); },
         {std::nullopt, {{40, {1, 0}}}, 1}},
        {"the same target only takes the new distance", [] { note_hunt_start("A", 12); note_hunt_start("A", 5); note_hunt_won(); },
         {std::nullopt, {{0, {1, 0}}}, 0}},
        {"60 tiles and more share band 60", [] { note_hunt_start("A", 75); note_hunt_won(); },
         {std::nullopt, {{60, {1, 0}}}, 0}},
        {"an end for another id changes nothing", [] { note_hunt_start("A", 12); note_hunt_end("B", false); },
         {HuntApproach{"A", 12}, {}, 0}},
        {"an end with no id closes whatever is open", [] { note_hunt_start("A", 12); note_hunt_end("B", false); note_hunt_end(std::nullopt, false); },
         {std::nullopt, {{10, {0, 1}}}, 0}},
        {"an end with the open id closes it", [] { note_hunt_start("A", 33); note_hunt_end("A", true); },
         {std::nullopt, {{30, {1, 0}}}, 0}},
        {"a kill with nothing open changes nothing", [] { note_hunt_won(); note_hunt_end(std::nullopt, false); },
         {std::nullopt, {}, 0}},
        {"a distance with no value changes nothing", [] { note_hunt_start("A", 12); note_hunt_start("B", kNan); note_hunt_start("C", kInf); },
         {HuntApproach{"A", 12}, {}, 0}},
        {"distances truncate toward zero", [] { note_hunt_start("A", 19.9); },
         {HuntApproach{"A", 19}, {}, 0}},
        {"integer ids compare as their decimal text", [] { note_hunt_start(7, 22); note_hunt_end("7", false); note_hunt_start("8", 3); note_hunt_start(8, 4); },
         {HuntApproach{"8", 4}, {{20, {0, 1}}}, 0}},
        {"an integer id that differs leaves the approach open", [] { note_hunt_start("12", 50); note_hunt_end(120, true); },
         {HuntApproach{"12", 50}, {}, 0}},
        {"ids are compared exactly", [] { note_hunt_start("a", 1); note_hunt_start("A", 2); note_hunt_end(" A", true); },
         {HuntApproach{"A", 2}, {}, 1}},
    };
    for (const auto& c : cases) {
        detail::reset_hunt_ledger();
        c.steps();
        EXPECT_EQ(hunt_ledger(), c.expected) << c.name;
    }
}

TEST_F(HuntLedgerTest, BandsAreFlooredTens) {
    struct Case {
        long long tiles, band;
    };
    for (const Case c : std::vector<Case>{{0, 0}, {9, 0}, {10, 10}, {59, 50}, {60, 60}, {1000, 60}, {-1, -10}, {-10, -10}, {-11, -20}}) {
        EXPECT_EQ(hunt_band(c.tiles), c.band) << c.tiles;
    }
}

TEST_F(HuntLedgerTest, SummaryLine) {
    struct Case {
        const char* name;
        std::function<void()> steps;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"nothing booked", [] {}, ""},
        {"19 closed approaches say nothing yet", [] { book(5, 10, 9); }, ""},
        {"the 20th gives the line", [] { book(5, 10, 10); },
         "approaches that ended in OUR kill: 50% of 20, 0 abandoned for a better target \xE2\x80\x94 by distance: 0-9t 50% (20)"},
        {"worked example",
         [] {
             book(3, 4, 1);
             book(15, 2, 2);
             book(25, 9, 3);
             for (int i = 0; i < 8; ++i) note_hunt_start("t" + std::to_string(i), 40);  // 7 abandoned, one open
         },
         "approaches that ended in OUR kill: 71% of 21, 7 abandoned for a better target \xE2\x80\x94 by distance: "
         "0-9t 80% (5), 20-29t 75% (12)"},
        {"every band under 5",
         [] {
             for (double t : {0, 10, 20, 30, 40}) book(t, 2, 2);
         },
         "approaches that ended in OUR kill: 50% of 20, 0 abandoned for a better target \xE2\x80\x94 by distance: no band has 5 yet"},
        {"band 60 prints as 60-69t and percentages round down",
         [] {
             book(90, 2, 1);
             book(61, 0, 3);
             book(12, 13, 1);
         },
         "approaches that ended in OUR kill: 75% of 20, 0 abandoned for a better target \xE2\x80\x94 by distance: "
         "10-19t 92% (14), 60-69t 33% (6)"},
    };
    for (const auto& c : cases) {
        detail::reset_hunt_ledger();
        c.steps();
        EXPECT_EQ(hunt_ledger_line(), c.line) << c.name;
    }
}

TEST_F(HuntLedgerTest, KillsOnAnotherThreadNeverLoseACount) {
    // The patrol opens approaches while the combat worker closes them: every approach ends either
    // in a band, as abandoned, or still open, and no count is torn.
    constexpr int kStarts = 20000;
    std::atomic<bool> done{false};
    std::thread combat([&] {
        while (!done.load()) note_hunt_won();
    });
    for (int i = 0; i < kStarts; ++i) note_hunt_start(static_cast<long long>(i), i % 80);
    done.store(true);
    combat.join();
    const HuntLedger l = hunt_ledger();
    long long closed = 0;
    for (const auto& [band, c] : l.bands) {
        EXPECT_EQ(c[1], 0) << band;
        closed += c[0];
    }
    EXPECT_EQ(closed + l.abandoned + (l.open ? 1 : 0), kStarts);
}

}  // namespace
}  // namespace corvel::patrol
