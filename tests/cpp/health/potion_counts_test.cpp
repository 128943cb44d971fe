// The potion count line: slots by the longest name, the stack accounting of restricted lines, the
// tallies and press counters, suppression, and the scan's tell of a drink from a bag row.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/regex.h"
#include "health/bag_lines.h"
#include "health/potion_counts.h"
#include "health/potion_gate.h"
#include "health_fixture.h"

namespace corvel::testing {
namespace {

class PotionCountLine : public PotionStockTest {
protected:
    // The game speaks a line; the handler sees it when the count-line pattern finds it.
    static bool hear(const std::string& line) {
        const Regex re(health::potion_announce_regex(), Regex::IGNORECASE);
        auto m = re.search(line);
        if (m) health::on_potion_announce(*m);
        return m.has_value();
    }
    static long long tally(const char* slot) {
        auto& s = health::detail::state();
        std::lock_guard g(shared_state::info_lock);
        const std::string k(slot);
        return k == "hp" ? s.hp_potions_consumed : k == "mp" ? s.mp_potions_consumed
               : k == "pet_hp" ? s.pet_hp_potions_consumed : s.pet_mp_potions_consumed;
    }
    static void unanswered(const char* slot, int n) {
        std::lock_guard g(shared_state::info_lock);
        health::detail::state().presses_unanswered[slot] = n;
    }
};

TEST_F(PotionCountLine, TheAlternationIsLongestNameFirst) {
    EXPECT_EQ(health::potion_announce_regex(),
              R"(^(\d+)\s+(Pet\ Large\ Blue\ Potion|Pet\ Large\ Red\ Potion|Large\ Blue\ Potion|Large\ Red\ Potion))");
    config::set("mp_item", std::string("Large Red Potion+"));  // every character literal, the longer first
    EXPECT_TRUE(hear("9 Large Red Potion+"));
    EXPECT_EQ(health::get_potion_counts(), (health::PotionCounts{-1, 9, -1, -1}));
    EXPECT_TRUE(hear("4 large red potion"));
    EXPECT_EQ(health::get_potion_counts(), (health::PotionCounts{4, 9, -1, -1}));
}

TEST_F(PotionCountLine, SequencesSetCountsTalliesAndPressCounters) {
    struct Case {
        std::vector<const char*> lines;
        health::PotionCounts counts;
        const char* slot;
        long long tally;
        int unanswered_after;  // the slot's counter, set to 3 before the lines
    };
    const Case cases[] = {
        {{"164 Pet Large Red Potion"}, {-1, -1, 164, -1}, "pet_hp", 0, 0},
        {{"40 Large Red Potion", "39 Large Red Potion"}, {39, -1, -1, -1}, "hp", 1, 0},
        {{"39 Large Red Potion", "39 Large Red Potion"}, {39, -1, -1, -1}, "hp", 0, 3},  // no drink: counter stands
        {{"39 Large Red Potion", "0 Large Red Potion"}, {0, -1, -1, -1}, "hp", 0, 3},
        {{"12 large blue potion"}, {-1, 12, -1, -1}, "mp", 0, 3},  // the first line of a run adds nothing
        {{"20 Pet Large Blue Potion", "17 Pet Large Blue Potion"}, {-1, -1, -1, 17}, "pet_mp", 3, 0},
        {{"You drank 5 Large Red Potion"}, {-1, -1, -1, -1}, "hp", 0, 3},  // words before the count
        {{"5 Small Red Potion"}, {-1, -1, -1, -1}, "hp", 0, 3},
    };
    for (const Case& c : cases) {
        health::reset_run_counters();
        set_all(-1);
        unanswered(c.slot, 3);
        for (const char* line : c.lines) hear(line);
        ASSERT_FALSE(c.lines.empty());
        EXPECT_EQ(health::get_potion_counts(), c.counts) << c.lines.front();
        EXPECT_EQ(tally(c.slot), c.tally) << c.lines.front();
        EXPECT_EQ(health::presses_unanswered(c.slot), c.unanswered_after) << c.lines.front();
    }
}

TEST_F(PotionCountLine, AnotherPileSpeakingIsNoDrink) {
    // After a trip the bag holds the bought pile (157) and the one taken from storage (40); the
    // binding pass read both rows. A drink from the bought pile says 156; the other pile's count line
    // drinks nothing, however far below the slot's total it lies.
    health::reset_run_counters();
    set_all(-1);
    EXPECT_TRUE(hear("40 Large Red Potion"));
    EXPECT_TRUE(hear("157 Large Red Potion"));
    EXPECT_TRUE(hear("156 Large Red Potion"));
    EXPECT_EQ(tally("hp"), 1);
    EXPECT_TRUE(hear("40 Large Red Potion"));
    EXPECT_TRUE(hear("39 Large Red Potion"));
    EXPECT_TRUE(hear("155 Large Red Potion"));
    EXPECT_EQ(tally("hp"), 3) << "three drinks, each one below its own pile";
    EXPECT_TRUE(hear("12 Large Red Potion"));
    EXPECT_EQ(tally("hp"), 3) << "a pile never heard before is no drink";
}

TEST_F(PotionCountLine, TheFirstLineOfAPileAnsweringAPressIsItsDrink) {
    // A bag scan counts rows, not piles: the run's first drink says the first count heard of its pile,
    // and the run's tally (the console's FINAL) was one drink short.
    struct Case {
        bool pressed;
        long long tally;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        health::reset_run_counters();
        health::reset_potion_gate();
        set_all(-1);
        if (c.pressed) health::note_potion_key_down("hp");
        EXPECT_TRUE(hear("116 Large Red Potion"));
        EXPECT_EQ(tally("hp"), c.tally) << (c.pressed ? "after a press" : "no press");
        if (!c.pressed) continue;
        health::note_potion_key_down("hp");
        EXPECT_TRUE(hear("115 Large Red Potion"));
        EXPECT_EQ(tally("hp"), 2) << "the next drink, one below the pile heard";
    }
}

TEST_F(PotionCountLine, ARestrictedLineAddsTheUnrestrictedStackBack) {
    EXPECT_TRUE(hear("31 Large Red Potion (restricted)"));
    EXPECT_EQ(health::get_potion_counts().hp, 31);  // no unrestricted line yet this run
    EXPECT_TRUE(hear("20 Large Red Potion"));
    EXPECT_EQ(health::get_potion_counts().hp, 20);
    EXPECT_TRUE(hear("31 Large Red Potion (restricted)"));
    EXPECT_EQ(health::get_potion_counts().hp, 51);
    EXPECT_EQ(health::update_potion_count_from_hotkey("mp", 5, false), 5);
    EXPECT_EQ(health::update_potion_count_from_hotkey("mp", 12, true), 17);
    EXPECT_EQ(health::get_potion_counts().mp, 17);
}

// The quick check hears a count only after its own press drank: each is one drink of the run, a
// pile one below the last heard too, but a count heard before is another pile speaking.
TEST_F(PotionCountLine, ACountTheQuickCheckHeardIsADrinkOfTheRun) {
    auto quiet = health::suppress_potion_announce();  // the check holds it while it listens
    health::update_potion_count_from_hotkey("hp", 40, false);
    EXPECT_EQ(tally("hp"), 1) << "the first line of a pile answering the press";
    health::update_potion_count_from_hotkey("hp", 39, false);
    EXPECT_EQ(tally("hp"), 2);
    health::update_potion_count_from_hotkey("hp", 39, false);
    EXPECT_EQ(tally("hp"), 2) << "a count heard before drinks nothing";
    EXPECT_TRUE(hear("38 Large Red Potion")) << "suppressed: counted by the check's call alone";
    EXPECT_EQ(tally("hp"), 2);
    EXPECT_EQ(tally("mp"), 0);
}

TEST_F(PotionCountLine, NothingCountsWhileAShopSpeaks) {
    {
        auto quiet = health::suppress_potion_announce();
        EXPECT_TRUE(hear("2 Large Red Potion"));
    }
    EXPECT_EQ(health::get_potion_counts(), (health::PotionCounts{-1, -1, -1, -1}));
    EXPECT_TRUE(hear("2 Large Red Potion"));
    EXPECT_EQ(health::get_potion_counts().hp, 2);
}

TEST_F(PotionCountLine, DuringAScanAPressIsAnsweredByOneLineHeardAfterIt) {
    EXPECT_TRUE(hear("50 Large Red Potion"));  // the pile the hotkey drinks from, before the walk
    const health::ScanWindow scan;
    // A row read just before the key went down is a pile, whatever comes after it.
    const double row_at = clock::monotonic();
    EXPECT_TRUE(hear("31 Large Red Potion"));
    clock_->advance(0.05);
    health::note_potion_key_down("hp");
    clock_->advance(0.01);
    const double drink_at = clock::monotonic();
    EXPECT_TRUE(hear("49 Large Red Potion"));
    health::note_potion_press("hp", 50);
    // A row read after the drink's answer, still within the press's window, is a pile too.
    clock_->advance(0.3);
    const double next_row_at = clock::monotonic();
    EXPECT_TRUE(hear("31 Large Red Potion"));
    EXPECT_FALSE(health::taken_as_count_line("31 Large Red Potion", row_at));
    EXPECT_TRUE(health::taken_as_count_line("49 Large Red Potion", drink_at));
    EXPECT_FALSE(health::taken_as_count_line("31 Large Red Potion", next_row_at));
    EXPECT_EQ(health::get_potion_counts().hp, 49);
}

TEST_F(PotionCountLine, DuringAScanOnlyALineAroundAPressIsADrink) {
    {
        const health::ScanWindow scan;
        // No red press: the line is a row of the bag being read, left to the scan.
        const double row_at = clock::monotonic();
        EXPECT_TRUE(hear("31 Large Red Potion"));
        EXPECT_FALSE(health::taken_as_count_line("31 Large Red Potion", row_at));
        EXPECT_EQ(health::get_potion_counts().hp, -1);
        // The heal decision drinks inside the menu pause: its count line counts, and only that line.
        health::note_potion_key_down("hp");
        health::note_potion_press("hp", 31);
        clock_->advance(0.5);
        const double drink_at = clock::monotonic();
        EXPECT_TRUE(hear("30 Large Red Potion"));
        EXPECT_EQ(health::get_potion_counts().hp, -1);  // the scan decides, not the push thread
        EXPECT_FALSE(health::taken_as_count_line("30 Large Blue Potion", drink_at));
        EXPECT_TRUE(health::taken_as_count_line("30 Large Red Potion", drink_at));
        EXPECT_EQ(health::get_potion_counts().hp, 30);
        EXPECT_FALSE(health::taken_as_count_line("30 Large Red Potion", drink_at));  // taken once
        // The game may speak before the press is noted.
        clock_->advance(5.0);
        health::note_potion_key_down("hp");
        const double early_at = clock::monotonic();
        EXPECT_TRUE(hear("29 Large Red Potion"));
        clock_->advance(0.2);
        health::note_potion_press("hp", 30);
        EXPECT_TRUE(health::taken_as_count_line("29 Large Red Potion", early_at));
        EXPECT_EQ(health::get_potion_counts().hp, 29);
        // Long after the press: a row again.
        clock_->advance(health::DRINK_ECHO + 0.1);
        const double late_at = clock::monotonic();
        EXPECT_TRUE(hear("28 Large Red Potion"));
        EXPECT_FALSE(health::taken_as_count_line("28 Large Red Potion", late_at));
        // A drink after the walk's last read still counts when the walk ends.
        health::note_potion_key_down("hp");
        health::note_potion_press("hp", 29);
        EXPECT_TRUE(hear("27 Large Red Potion"));
        EXPECT_EQ(health::get_potion_counts().hp, 29);
    }
    EXPECT_EQ(health::get_potion_counts().hp, 27);
    EXPECT_TRUE(hear("26 Large Red Potion"));  // no scan: every count line counts at once
    EXPECT_EQ(health::get_potion_counts().hp, 26);
}

TEST_F(PotionCountLine, DuringAScanOnlyALineOneBelowAPileIsADrink) {
    struct Case {
        const char* what;
        std::vector<const char*> before;  // count lines heard before the walk
        std::vector<const char*> rows;    // rows the walk read before the press
        const char* line;                 // heard just after the red key went down
        bool drink;
    };
    const Case cases[] = {
        {"one below the last count line", {"32 Large Red Potion"}, {}, "31 Large Red Potion", true},
        {"one below a row of the walk", {}, {"Large Red Potion: 20"}, "19 Large Red Potion", true},
        {"one below the second of two ordinary piles", {}, {"31 Large Red Potion", "20 Large Red Potion"},
         "30 Large Red Potion", true},
        {"one below the restricted pile", {}, {"31 Large Red Potion (restricted)", "20 Large Red Potion"},
         "30 Large Red Potion (restricted)", true},
        {"the pile itself: the game ignored the press", {"31 Large Red Potion"}, {}, "31 Large Red Potion", false},
        {"no count heard yet for that pile", {}, {}, "31 Large Red Potion", false},
        {"one below no pile heard", {"20 Large Red Potion"}, {}, "31 Large Red Potion", false},
        {"one below the ordinary pile, said of the restricted one", {}, {"31 Large Red Potion"},
         "30 Large Red Potion (restricted)", false},
        {"one below a blue pile, said of red", {"31 Large Blue Potion"}, {}, "30 Large Red Potion", false},
    };
    for (const Case& c : cases) {
        health::reset_run_counters();  // no pile heard, no press noted
        set_all(-1);
        for (const char* line : c.before) hear(line);
        const health::ScanWindow scan;
        for (const char* row : c.rows) {
            const double at = clock::monotonic();
            hear(row);
            if (!health::taken_as_count_line(row, at))
                if (auto parsed = health::parse_bag_line(row))
                    health::note_pile_heard(health::classify_potion(parsed->name), parsed->count, parsed->restricted);
            clock_->advance(0.3);
        }
        health::note_potion_key_down("hp");
        clock_->advance(0.1);
        const double at = clock::monotonic();
        hear(c.line);
        EXPECT_EQ(health::taken_as_count_line(c.line, at), c.drink) << c.what;
        clock_->advance(5.0);  // no later line is left to the walk's end
    }
}

TEST_F(PotionCountLine, ExtremeNumbersAreNoCounts) {
    // Counts that no bag holds, alone and summed with a remembered stack, never reach the stored
    // counts; every stored count stays -1 or a real count.
    const std::string big[] = {"1000000001",          "4294967296",          "9223372036854775807",
                               "9223372036854775808", "18446744073709551616", "99999999999999999999",
                               "000000000000000000001000000001"};
    for (const auto& n : big) {
        for (const char* form : {"{} Large Red Potion", "{} Large Red Potion (restricted)", "{} Pet Large Blue Potion"}) {
            health::reset_run_counters();
            set_all(-1);
            std::string line = form;
            line.replace(line.find("{}"), 2, n);
            hear("1000000000 Large Red Potion");  // the largest count still read
            hear(line);
            const auto c = health::get_potion_counts();
            EXPECT_EQ(c.hp, 1000000000) << line;
            EXPECT_EQ(c.pet_mp, -1) << line;
            EXPECT_FALSE(health::parse_bag_line(line).has_value()) << line;
        }
    }
    // The largest counts sum without wrapping: the restricted stack plus the remembered one.
    health::reset_run_counters();
    hear("1000000000 Large Red Potion");
    hear("1000000000 Large Red Potion (restricted)");
    EXPECT_EQ(health::get_potion_counts().hp, 2000000000);
    // Random digit strings of every length: a count is read only up to the limit.
    std::mt19937_64 rng(20261216);
    for (int i = 0; i < 500; ++i) {
        std::string digits(1 + rng() % 25, '0');
        for (char& ch : digits) ch = static_cast<char>('0' + rng() % 10);
        const auto row = health::parse_bag_line(digits + " Large Red Potion");
        if (row) {
            EXPECT_GE(row->count, 0) << digits;
            EXPECT_LE(row->count, health::MAX_ITEM_COUNT) << digits;
        }
        health::reset_run_counters();
        set_all(-1);
        hear(digits + " Large Red Potion");
        hear(digits + " Large Red Potion (restricted)");
        const long long hp = health::get_potion_counts().hp;
        EXPECT_TRUE(hp == -1 || (hp >= 0 && hp <= 2 * health::MAX_ITEM_COUNT)) << digits << " -> " << hp;
    }
}

}  // namespace
}  // namespace corvel::testing
