// The list walker against a scripted list: each key's own rows however late they come within the
// wait, none earlier than the sleep, noise dropped, and no key at all once the errand stands down.
#include <string>
#include <vector>

#include "actions/row_walk.h"
#include "menu_fixture.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class RowWalkTest : public MenuTest {
protected:
    // Each "s" speaks the next entry of `rows` (several lines for one key, none for a silent one),
    // `delay` seconds after the key.
    void list(std::vector<std::vector<std::string>> rows, double delay) {
        rows_ = std::move(rows);
        on_key_ = [this, delay](const std::string& k) {
            if (k != "s" || next_ >= rows_.size()) return;
            for (const auto& line : rows_[next_]) say(line, delay);
            ++next_;
        };
    }

    std::vector<std::vector<std::string>> rows_;
    std::size_t next_ = 0;
};

TEST_F(RowWalkTest, EachKeyGetsTheRowsItDrewHoweverLateWithinTheWait) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        double delay;
        Rows spoken;
        Rows heard;  // what each of the keys is given
    } cases[] = {
        {"at once", 0.1, {{"A"}, {"B"}, {"C"}}, {{"A"}, {"B"}, {"C"}}},
        {"later than the sleep", 0.6, {{"A"}, {"B"}, {"C"}}, {{"A"}, {"B"}, {"C"}}},
        {"just inside the wait", 1.4, {{"A"}, {"B"}, {"C"}}, {{"A"}, {"B"}, {"C"}}},
        {"noise is no row", 0.6, {{"4100; 3120", "A"}, {"12 Yard", "B"}}, {{"A"}, {"B"}}},
        {"two rows for one key", 0.6, {{"A", "page 2"}, {"B"}}, {{"A", "page 2"}, {"B"}}},
        {"a silent key stays silent", 0.6, {{"A"}, {}, {"C"}}, {{"A"}, {}, {"C"}}},
    };
    for (const auto& c : cases) {
        keys_.clear();
        next_ = 0;
        list(c.spoken, c.delay);
        ac::RowWalk walk({.key = "s", .sleep = 0.35});
        Rows heard;
        for (std::size_t i = 0; i < c.heard.size(); ++i) {
            const ac::KeyRows k = walk.press();
            EXPECT_FALSE(k.stood_down) << c.what;
            heard.push_back(k.rows);
        }
        EXPECT_EQ(heard, c.heard) << c.what;
        EXPECT_EQ(count("s"), static_cast<int>(c.heard.size())) << c.what;
        pending_.clear();
        speech::detail::forget_history();
        advance(5.0);
    }
}

TEST_F(RowWalkTest, ReadsNoEarlierThanTheSleepAndGivesUpAtTheWait) {
    struct Case {
        double delay, sleep;
        bool heard;
        double returned_after;  // seconds from the press
    } cases[] = {
        {0.1, 0.35, true, 0.35},   // the sleep is the earliest read, even for a quick row
        {0.8, 0.35, true, 0.85},   // a late row is taken within a poll of its coming
        {2.0, 0.35, false, 1.5},   // past the wait: the key is silent
        {0.1, 2.0, true, 2.0},     // a sleep longer than the wait is still slept
    };
    for (const auto& c : cases) {
        keys_.clear();
        next_ = 0;
        list({{"A"}}, c.delay);
        ac::RowWalk walk({.key = "s", .sleep = c.sleep});
        const double start = now();
        const ac::KeyRows k = walk.press();
        EXPECT_EQ(!k.silent(), c.heard) << c.delay << "/" << c.sleep;
        EXPECT_NEAR(now() - start, c.returned_after, ac::ROW_POLL + 0.02) << c.delay << "/" << c.sleep;
        pending_.clear();
        speech::detail::forget_history();
        advance(5.0);
    }
}

// A list that answered none of the walk's keys is not listening: after the first key's wait its keys
// keep the list's pace, and a row that comes at last is waited for again on the keys after it.
TEST_F(RowWalkTest, AListSilentFromTheFirstKeyKeepsItsPace) {
    list({{}, {}, {}, {"D"}, {}}, 0.1);
    ac::RowWalk walk({.key = "s", .sleep = 0.35});
    std::vector<double> took;
    for (int i = 0; i < 5; ++i) {
        const double start = now();
        walk.press();
        took.push_back(now() - start);
    }
    const double step = 0.36;  // the press and the sleep
    EXPECT_NEAR(took[0], ac::ROW_WAIT, ac::ROW_POLL + 0.02);
    EXPECT_NEAR(took[1], step, 0.02);
    EXPECT_NEAR(took[2], step, 0.02);
    EXPECT_NEAR(took[3], step, 0.02);        // "D" came within the sleep
    EXPECT_NEAR(took[4], ac::ROW_WAIT, ac::ROW_POLL + 0.02);  // the list speaks now: its silence is waited on
}

TEST_F(RowWalkTest, AStandDownPressesNothing) {
    list({{"A"}, {"B"}}, 0.1);
    bool down = false;
    std::vector<std::string> seen;
    const bool stood = ac::walk_rows({.key = "s", .sleep = 0.35, .stands_down = [&] { return down; }}, 10,
                                     [&](const ac::KeyRows& k) {
                                         seen.push_back(k.silent() ? "" : k.last());
                                         down = true;  // a death comes after the first row
                                         return true;
                                     });
    EXPECT_TRUE(stood);
    EXPECT_EQ(seen, (std::vector<std::string>{"A"}));
    EXPECT_EQ(count("s"), 1);
}

TEST_F(RowWalkTest, TheRowTestDecidesWhatARowIs) {
    list({{"Swords", "Healing Potion; 12"}}, 0.6);
    ac::RowWalk walk({.key = "s", .is_row = [](const speech::Utterance& u) {
                          return u.text.find(';') != std::string::npos;
                      }});
    EXPECT_EQ(walk.press().rows, (std::vector<std::string>{"Healing Potion; 12"}));
}

// A walk that counts every line reads each key on from the last line it looked at: a line that came
// after one key's reading ended and before the next key went down (a row later than its wait, a
// drink's count) counts once, for the next key; a walk of the list's own rows leaves it behind.
TEST_F(RowWalkTest, AWalkThatReadsOnLosesNoLineBetweenTwoKeys) {
    for (const bool reads_on : {true, false}) {
        keys_.clear();
        next_ = 0;
        list({{"A"}, {"B"}, {"C"}}, 0.1);
        int asked = 0;
        ac::RowWalk walk({.key = "s", .sleep = 0.35, .stands_down = [&] {
                              if (++asked == 2) said("between", 0.01);  // after key 1's read, before key 2
                              return false;
                          }, .reads_on = reads_on});
        std::vector<std::string> heard;
        for (int i = 0; i < 3; ++i)
            for (const std::string& row : walk.press().rows) heard.push_back(row);
        const std::vector<std::string> all{"A", "between", "B", "C"}, own{"A", "B", "C"};
        EXPECT_EQ(heard, reads_on ? all : own) << reads_on;
        pending_.clear();
        speech::detail::forget_history();
        advance(5.0);
    }
}

}  // namespace corvel::testing
