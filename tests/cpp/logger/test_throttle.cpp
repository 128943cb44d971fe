// log_every, log_changed, flush, summary and reset.
#include <gtest/gtest.h>

#include "logger_fixture.h"

namespace corvel::testing {
namespace {

namespace internal = logger::internal;
using Lines = std::vector<std::string>;

class Throttle : public LoggerTest {
protected:
    static constexpr double kBase = 1'000'000.0;
    void at(double t) { clock_->set(kBase + t); }
};

// ---- log_every -------------------------------------------------------------------------------

TEST_F(Throttle, EveryFoldsWithinTheGapAndTailsTheNextLine) {
    std::vector<bool> got;
    for (double t : {0.0, 3.0, 6.0, 11.0}) {
        at(t);
        got.push_back(logger::log_every("nav", "no movement", "nav.nomove"));
    }
    EXPECT_EQ(got, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(file_lines(), (Lines{"[nav]  no movement", "[nav]  no movement  (+2 more in 11s)"}));
}

TEST_F(Throttle, EveryWithoutKeyFoldsByTag) {
    EXPECT_TRUE(logger::log_every("vision", "mob a"));
    EXPECT_FALSE(logger::log_every("vision", "mob b", ""));
    at(10.0);
    EXPECT_TRUE(logger::log_every("vision", "mob c"));
    EXPECT_EQ(file_lines(), (Lines{"[vision]  mob a", "[vision]  mob c  (+1 more in 10s)"}));
}

struct GapCase {
    const char* log_level;
    const char* verbose;
    double gap;
    logger::Level level;
    std::vector<double> times;
    std::vector<bool> emitted;
};

TEST_F(Throttle, EffectiveGapFollowsTheProfile) {
    const std::vector<GapCase> cases = {
        {"normal", "", 10.0, logger::INFO, {0, 9.9, 10}, {true, false, true}},
        {"normal", "", 0.5, logger::INFO, {0, 0.4, 0.5}, {true, false, true}},  // no floor
        {"quiet", "", 10.0, logger::EVENT, {0, 39, 40}, {true, false, true}},    // four times
        {"quiet", "", 0.5, logger::EVENT, {0, 1.9, 2.0}, {true, false, true}},
        {"debug", "", 10.0, logger::INFO, {0, 9.9, 10}, {true, false, true}},    // own gap
        {"debug", "", 0.5, logger::INFO, {0, 0.9, 1.0}, {true, false, true}},    // floor 1.0
        {"debug", "", 0.0, logger::INFO, {0, 0, 0}, {true, true, true}},
        {"normal", "", 0.0, logger::INFO, {0, 0, 0}, {true, true, true}},
        {"quiet", "", -1.0, logger::EVENT, {0, 0}, {true, true}},
        {"quiet", "scan", 10.0, logger::INFO, {0, 9.9, 10}, {true, false, true}},  // verbose tag
        {"quiet", "scan", 0.3, logger::INFO, {0, 0.9, 1.0}, {true, false, true}},
        {"normal", "", 1e9, logger::INFO, {0, 1}, {true, false}},  // a first call always writes
    };
    int i = 0;
    for (const auto& c : cases) {
        settings({{"log_level", c.log_level}, {"log_tags_verbose", c.verbose}});
        std::vector<bool> got;
        for (double t : c.times) {
            at(t);
            got.push_back(logger::log_every("scan", "tick", "k", c.gap, c.level));
        }
        EXPECT_EQ(got, c.emitted) << "case " << i;
        ++i;
    }
}

TEST_F(Throttle, ZeroGapNeverWritesATail) {
    settings({{"log_level", "debug"}});
    logger::log_every("a", "x", "k", 0.0);
    logger::log_every("a", "x", "k", 0.0);
    EXPECT_EQ(file_lines(), (Lines{"[a]  x", "[a]  x"}));  // not dropped as a repeat either
}

TEST_F(Throttle, FilteredEveryCallIsCountedButWritesNothing) {
    settings({{"log_level", "quiet"}});
    EXPECT_FALSE(logger::log_every("hp", "hp 50", "hp.poll"));
    EXPECT_FALSE(logger::log_every("hp", "hp 51", "hp.poll"));
    EXPECT_TRUE(file_lines().empty());
    EXPECT_TRUE(console_lines().empty());
    const auto gate = internal::gate();
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0].second.suppressed, 2);
    EXPECT_EQ(gate[0].second.n, 0);
    EXPECT_EQ(gate[0].second.msg, "hp 50");  // a filtered call does not update the entry
    EXPECT_EQ(logger::summary(), "throttled: hp.poll 0 kept / 2 folded");
    logger::flush("session end");  // nothing pending: nothing written
    EXPECT_TRUE(file_lines().empty());
}

TEST_F(Throttle, EntryMadeByAFilteredCallFoldsALaterShownCall) {
    settings({{"log_level", "quiet"}});
    EXPECT_FALSE(logger::log_every("hp", "low", "hp.low", 10.0, logger::INFO));
    at(30.0);
    EXPECT_FALSE(logger::log_every("hp", "low", "hp.low", 10.0, logger::EVENT));  // 30 < 40
    at(40.0);
    EXPECT_TRUE(logger::log_every("hp", "low", "hp.low", 10.0, logger::EVENT));
    EXPECT_EQ(file_lines(), (Lines{"[hp]  low  (+1 more in 40s)"}));  // the window opened at the filtered call
}

// The fold count is for the log's reader: the listener hears the line as it was said, without it.
TEST_F(Throttle, EveryTailLandsOnTheLastLineAndIsNeverSpoken) {
    logger::log_every("bag", "full\nstopping", "bag.full", 10.0, logger::INFO, {.also_speak = true});
    at(2.5);
    logger::log_every("bag", "full\nstopping", "bag.full", 10.0, logger::INFO, {.also_speak = true});
    at(12.5);
    logger::log_every("bag", "full", "bag.full", 10.0, logger::INFO, {.also_speak = true});
    EXPECT_EQ(file_lines(), (Lines{"[bag]  full", "[bag]  stopping", "[bag]  full  (+1 more in 12s)"}));
    EXPECT_EQ(speech_->spoken(), (Lines{"full", "full"}));

    logger::reset();
    console_.clear();
    at(30.0);
    logger::log_every("bag", "a\nb", "k2");
    at(35.0);
    logger::log_every("bag", "a\nb", "k2");
    at(40.0);
    logger::log_every("bag", "a\nb", "k2");
    const auto lines = console_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[bag]  b  (+1 more in 10s)");
}

TEST_F(Throttle, ThrottledLinesAreNeverDroppedAsRepeats) {
    logger::log_every("a", "same", "k1");
    logger::log_every("a", "same", "k2");
    logger::log_changed("a", "same", "k3", "1");
    logger::log("a", "same");  // log itself: the throttled lines did not arm the repeat check
    EXPECT_EQ(file_lines().size(), 4u);
    EXPECT_TRUE(internal::dup_dropped().empty());
}

// ---- log_changed -----------------------------------------------------------------------------

TEST_F(Throttle, ChangedWritesChangesAtOnceAndHeartbeatsUnchangedValues) {
    std::vector<bool> got;
    auto call = [&](double t, const char* value) {
        at(t);
        got.push_back(logger::log_changed("health", std::string("hp ") + value, "health.hp", value));
    };
    call(0, "100");    // first call: written
    call(1, "100");    // same value within the gap: folded
    call(5, "100");    // folded
    call(6, "80");     // changed: written with the folded count
    call(30, "80");    // folded
    call(66, "80");    // gap passed: heartbeat with its tail
    call(130, "80");   // heartbeat, nothing folded: no tail
    EXPECT_EQ(got, (std::vector<bool>{true, false, false, true, false, true, true}));
    EXPECT_EQ(file_lines(), (Lines{"[health]  hp 100", "[health]  hp 80  (+2 unchanged in 6.0s)",
                                   "[health]  hp 80  (+1 unchanged in 60s)", "[health]  hp 80"}));
}

TEST_F(Throttle, ChangedInDebugWritesEveryCallWithoutTail) {
    settings({{"log_level", "debug"}});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(logger::log_changed("pos", "at 1,2", "pos", "1,2"));
    EXPECT_EQ(file_lines(), (Lines{"[pos]  at 1,2", "[pos]  at 1,2", "[pos]  at 1,2"}));
}

TEST_F(Throttle, ChangedQuietScalesTheHeartbeat) {
    settings({{"log_level", "quiet"}});
    EXPECT_TRUE(logger::log_changed("pos", "p", "pos", "1", 10.0, logger::EVENT));
    at(39.0);
    EXPECT_FALSE(logger::log_changed("pos", "p", "pos", "1", 10.0, logger::EVENT));
    at(40.0);
    EXPECT_TRUE(logger::log_changed("pos", "p", "pos", "1", 10.0, logger::EVENT));
}

TEST_F(Throttle, ChangedAtAHiddenLevelLeavesNoTrace) {
    EXPECT_FALSE(logger::log_changed("pos", "p", "pos.trace", "1", 60.0, logger::TRACE));
    EXPECT_TRUE(internal::gate().empty());
    EXPECT_EQ(logger::summary(), "no lines were throttled this run");
}

TEST_F(Throttle, ChangedOnAnEveryKeyWritesThenKeepsItsValue) {
    EXPECT_TRUE(logger::log_every("pos", "seen", "shared"));
    at(1.0);
    EXPECT_TRUE(logger::log_changed("pos", "value 7", "shared", "7"));  // no value yet: changed
    at(2.0);
    EXPECT_FALSE(logger::log_changed("pos", "value 7 again", "shared", "7"));
    ASSERT_FALSE(internal::gate().empty());
    EXPECT_EQ(internal::gate()[0].second.msg, "value 7 again");
}

TEST_F(Throttle, ChangedFoldKeepsTheMessageButNotTheTag) {
    logger::log_changed("pos", "first", "k", "1");
    logger::log_changed("other", "second", "k", "1");
    logger::flush();
    EXPECT_EQ(file_lines(), (Lines{"[pos]  first", "[pos]  second  (+1 more in 0.0s)"}));
}

// ---- flush -----------------------------------------------------------------------------------

TEST_F(Throttle, FlushWritesPendingTailsInTableOrder) {
    logger::log_every("nav", "stuck", "nav.stuck");
    logger::log_every("hp", "hp 10", "hp");
    logger::log_changed("pos", "at 5,5", "pos", "5,5");
    at(1.0);
    logger::log_changed("pos", "at 5,5", "pos", "5,5");
    logger::log_every("hp", "hp 11", "hp");
    at(2.0);
    logger::log_every("nav", "stuck", "nav.stuck");
    logger::log_every("nav", "stuck", "nav.stuck");
    at(3.0);
    console_.clear();
    logger::flush("session end");
    EXPECT_EQ(console_lines(), (Lines{"[nav]  stuck  (+2 more in 3.0s)", "[hp]  hp 11  (+1 more in 3.0s)",
                                      "[pos]  at 5,5  (+1 more in 3.0s)",
                                      "[logger]  flushed 3 pending repeat counters (session end)"}));
    const auto gate = internal::gate();
    ASSERT_FALSE(gate.empty());
    EXPECT_EQ(gate[0].second.emitted, 1);
    EXPECT_EQ(gate[0].second.suppressed, 2);
}

TEST_F(Throttle, FlushWithoutReasonWritesNoFlushedLine) {
    logger::log_every("a", "x", "k");
    logger::log_every("a", "x", "k");
    logger::flush();
    EXPECT_EQ(file_lines(), (Lines{"[a]  x", "[a]  x  (+1 more in 0.0s)"}));
    logger::flush("previous run");  // nothing pending now
    EXPECT_EQ(file_lines().size(), 2u);
}

TEST_F(Throttle, AFlushedKeyFoldsAgainWithinItsGap) {
    logger::log_every("a", "x", "k");
    at(5.0);
    logger::log_every("a", "x", "k");
    at(6.0);
    logger::flush();
    at(15.0);
    EXPECT_FALSE(logger::log_every("a", "x", "k"));  // 9 s after the flush
    at(16.0);
    EXPECT_TRUE(logger::log_every("a", "x", "k"));
    ASSERT_FALSE(file_lines().empty());
    EXPECT_EQ(file_lines().back(), "[a]  x  (+1 more in 10s)");
}

TEST_F(Throttle, ASpanIsNeverNegative) {
    at(5.0);
    logger::log_every("a", "x", "k");
    logger::log_every("a", "x", "k");
    at(4.0);  // an older reading, as when threads race for the lock
    logger::flush();
    ASSERT_FALSE(file_lines().empty());
    EXPECT_EQ(file_lines().back(), "[a]  x  (+1 more in 0.0s)");
}

// ---- summary ---------------------------------------------------------------------------------

TEST_F(Throttle, SummaryWithNothingHidden) {
    logger::log_every("a", "x", "k");
    EXPECT_EQ(logger::summary(), "no lines were throttled this run");
}

TEST_F(Throttle, SummaryOrdersByFoldedThenDescendingKey) {
    auto fold = [](const char* key, int times) {
        for (int i = 0; i <= times; ++i) logger::log_every("t", "m", key);
    };
    fold("alpha", 2);
    fold("beta", 2);
    fold("gamma", 5);
    fold("delta", 1);
    logger::log_every("t", "m", "never-folded");
    EXPECT_EQ(logger::summary(),
              "throttled: gamma 1 kept / 5 folded; beta 1 kept / 2 folded; alpha 1 kept / 2 folded; "
              "delta 1 kept / 1 folded");
    EXPECT_EQ(logger::summary(2), "throttled: gamma 1 kept / 5 folded; beta 1 kept / 2 folded");
    EXPECT_EQ(logger::summary(0), "");
}

TEST_F(Throttle, SummaryReportsDuplicatesWorstFirstCutTo70) {
    const std::string long_text(100, 'y');
    auto repeat = [](const std::string& tag, const std::string& text, int extra) {
        for (int i = 0; i <= extra; ++i) logger::log(tag, text);
    };
    repeat("a", "one", 1);
    repeat("b", long_text, 3);
    repeat("c", "two", 3);  // same count as b: keeps the tally's order
    repeat("d", "three", 2);
    const std::string cut = ("[b] " + long_text).substr(0, 70);
    EXPECT_EQ(logger::summary(),
              "DUPLICATE LINES COLLAPSED: 9 (a doubled emitter? worst: 3x " + cut + "; 3x [c] two; 2x [d] three)");

    logger::log_every("t", "m", "k");
    logger::log_every("t", "m", "k");
    EXPECT_EQ(logger::summary(0), "DUPLICATE LINES COLLAPSED: 9 (a doubled emitter? worst: 3x " + cut +
                                      "; 3x [c] two; 2x [d] three)");
    EXPECT_EQ(logger::summary().substr(0, 46), "throttled: k 1 kept / 1 folded | DUPLICATE LIN");
}

TEST_F(Throttle, SummaryEscapesNamesFromTheGameSoTheyCannotSplitOrColourTheLine) {
    const std::string hostile = "Wolf\x1b[31m\x07\r\n[restock]  FORGED";
    logger::log_every("nav", "no way past " + hostile, "nav.blocked." + hostile);
    logger::log_every("nav", "no way past " + hostile, "nav.blocked." + hostile);
    logger::log("m", "seen " + hostile);
    logger::log("m", "seen " + hostile);
    const std::string report = logger::summary();
    for (char c : report) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << text::repr(report);
    EXPECT_NE(report.find("nav.blocked.Wolf\\x1b[31m\\x07\\r\\n[restock]  FORGED 1 kept / 1 folded"),
              std::string::npos)
        << report;
}

TEST_F(Throttle, SummaryCutsByCharactersNotBytes) {
    std::string accented;
    for (int i = 0; i < 80; ++i) accented += "\u00e9";
    logger::log("x", accented);
    logger::log("x", accented);
    const std::string report = logger::summary();
    const std::string prefix = "DUPLICATE LINES COLLAPSED: 1 (a doubled emitter? worst: 1x [x] ";
    ASSERT_EQ(report.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text::cp_length(report.substr(prefix.size())), 70u - 4u + 1u);  // 66 letters and ")"
}

// ---- reset -----------------------------------------------------------------------------------

TEST_F(Throttle, ResetForgetsEverythingWithoutWriting) {
    logger::log_every("a", "x", "k");
    logger::log_every("a", "x", "k");  // pending
    logger::log("a", "dup");
    logger::log("a", "dup");
    const size_t before = file_lines().size();
    logger::reset();
    logger::flush("previous run");
    EXPECT_EQ(file_lines().size(), before);  // pending counts were discarded
    EXPECT_EQ(logger::summary(), "no lines were throttled this run");
    EXPECT_TRUE(logger::log_every("a", "x", "k"));  // first call after reset: at once
    logger::log("a", "dup");                         // not a repeat of the previous run's line
    EXPECT_EQ(file_lines().size(), before + 2);
}

}  // namespace
}  // namespace corvel::testing
