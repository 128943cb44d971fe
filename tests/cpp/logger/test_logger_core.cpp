// The logger's line decision, formats, repeat drop, root log rotation and spoken copies.
#include <gtest/gtest.h>

#include <thread>

#include "../config/fresh_settings.h"
#include "base/regex.h"
#include "logger_fixture.h"

namespace corvel::testing {
namespace {

using logger::Level;
namespace internal = logger::internal;

class LoggerCore : public LoggerTest {};

// ---- Line formats ----------------------------------------------------------------------------

TEST_F(LoggerCore, ConsoleAndFileLinesPerMessageLine) {
    struct Case {
        const char* message;
        std::vector<std::string> lines;  // "[tag]  line" each
    };
    const std::vector<Case> cases = {
        {"route found", {"[nav]  route found"}},
        {"first\nsecond", {"[nav]  first", "[nav]  second"}},
        {"ends\n", {"[nav]  ends", "[nav]  "}},
        {"cr\rstays", {"[nav]  cr\rstays"}},
        {"[x]  y", {"[nav]  [x]  y"}},  // written as given, no escaping
    };
    for (const auto& c : cases) {
        logger::reset();
        console_.clear();
        std::error_code ec;
        fs::remove(log_path(), ec);
        logger::log("nav", c.message);
        EXPECT_EQ(console_lines(), c.lines) << c.message;
        EXPECT_EQ(file_lines(), c.lines) << c.message;
    }
}

TEST_F(LoggerCore, FileLinesCarryOneTimeOfDayPerMessage) {
    logger::log("combat", "killed\nlooted\nmoved on");
    const auto raw = raw_file_lines(log_path());
    ASSERT_EQ(raw.size(), 3u);
    static const Regex kLine(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d)  \[combat\]  \S.*)");
    std::string first_time = raw[0].substr(0, 12);
    for (const auto& line : raw) {
        auto m = kLine.fullmatch(line);
        ASSERT_TRUE(m) << line;
        EXPECT_LT(std::stoi(m->group(1)), 24);
        EXPECT_LT(std::stoi(m->group(2)), 60);
        EXPECT_EQ(line.substr(0, 12), first_time);
    }
}

TEST_F(LoggerCore, AppendsAcrossCallsWithoutTruncating) {
    files::write_atomic(log_path(), "earlier run\n");
    logger::log("a", "one");
    logger::log("a", "two");
    const auto lines = file_lines();
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_FALSE(raw_file_lines(log_path()).empty());
    EXPECT_EQ(raw_file_lines(log_path())[0], "earlier run");
    EXPECT_EQ(lines[1], "[a]  one");
    EXPECT_EQ(lines[2], "[a]  two");
}

// ---- Levels and profiles ---------------------------------------------------------------------

struct LevelCase {
    const char* log_level;  // nullptr: not set
    const char* verbose;
    const char* quiet;
    const char* tag;
    Level level;
    bool written;
};

TEST_F(LoggerCore, LevelRuleAcrossProfilesAndTagLists) {
    const std::vector<LevelCase> cases = {
        {nullptr, nullptr, nullptr, "nav", logger::TRACE, false},
        {nullptr, nullptr, nullptr, "nav", "trace", false},
        {nullptr, nullptr, nullptr, "nav", "TrAcE", false},
        {nullptr, nullptr, nullptr, "nav", logger::INFO, true},
        {nullptr, nullptr, nullptr, "nav", "no-such-level", true},  // reads as INFO
        {"normal", "nav", nullptr, "nav", logger::TRACE, true},
        {"normal", "NAV", nullptr, "Nav", "trace", true},  // tags match regardless of case
        {"quiet", nullptr, nullptr, "nav", logger::EVENT, true},
        {"quiet", nullptr, nullptr, "nav", logger::ERROR, true},
        {"quiet", nullptr, nullptr, "nav", logger::INFO, false},
        {"quiet", nullptr, nullptr, "nav", "no-such-level", false},
        {"normal", nullptr, "bag", "bag", logger::INFO, false},
        {"normal", nullptr, "bag", "bag", logger::EVENT, true},
        {"normal", nullptr, "bag", "bag", logger::ERROR, true},
        {"normal", nullptr, "bag", "nav", logger::INFO, true},
        {"debug", nullptr, "bag", "bag", logger::INFO, false},  // quiet beats the debug profile
        {"quiet", "bag", "bag", "bag", logger::TRACE, true},    // in both lists: verbose
        {"debug", nullptr, nullptr, "nav", logger::TRACE, true},
        {"  Debug ", nullptr, nullptr, "nav", logger::TRACE, true},
        {"loud", nullptr, nullptr, "nav", logger::TRACE, false},  // unknown: normal
        {"loud", nullptr, nullptr, "nav", logger::INFO, true},
        {"", nullptr, nullptr, "nav", logger::INFO, true},
        {"normal", "a, ,nav|b", nullptr, "nav", logger::TRACE, true},  // runs of , | and blanks split
        {"normal", "navigation", nullptr, "nav", logger::TRACE, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        if (c.log_level) config::set("log_level", std::string(c.log_level));
        if (c.verbose) config::set("log_tags_verbose", std::string(c.verbose));
        if (c.quiet) config::set("log_tags_quiet", std::string(c.quiet));
        logger::reset();
        const std::string message = "case " + std::to_string(i++);
        logger::log(c.tag, message, c.level);
        const auto lines = file_lines();
        const bool found = !lines.empty() && lines.back() == "[" + std::string(c.tag) + "]  " + message;
        EXPECT_EQ(found, c.written) << message << " log_level=" << (c.log_level ? c.log_level : "-")
                                    << " level=" << c.level.value;
    }
}

TEST_F(LoggerCore, ResolveHandsOnTheProfileMultiplier) {
    struct Case {
        const char* log_level;
        const char* verbose;
        const char* quiet;
        double multiplier;
    };
    const std::vector<Case> cases = {
        {"quiet", "", "", 4.0}, {"normal", "", "", 1.0},      {"debug", "", "", 0.0},
        {"quiet", "t", "", 0.0}, {"quiet", "", "t", 4.0}, {"normal", "t", "t", 0.0},
    };
    for (const auto& c : cases) {
        settings({{"log_level", c.log_level}, {"log_tags_verbose", c.verbose}, {"log_tags_quiet", c.quiet}});
        EXPECT_EQ(internal::resolve("T", logger::EVENT).multiplier, c.multiplier) << c.log_level;
    }
}

TEST_F(LoggerCore, BeforeTheStoreIsUpLinesUseNormalAndNothingIsCached) {
    bool up = false;
    internal::set_settings_probe_for_tests([&] { return up; });
    settings({{"log_level", "debug"}});
    logger::log("nav", "hidden trace", logger::TRACE);
    logger::log("nav", "info shows", logger::INFO);
    up = true;  // the very next line reads the settings
    logger::log("nav", "trace shows", logger::TRACE);
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[nav]  info shows", "[nav]  trace shows"}));
}

TEST_F(LoggerCore, ProfileIsCachedForTenSecondsOrUntilReset) {
    logger::log("nav", "first read caches normal");
    config::set("log_level", std::string("debug"));
    clock_->set(1'000'000.0 + 9.9);
    logger::log("nav", "t1", logger::TRACE);
    clock_->set(1'000'000.0 + 10.0);
    logger::log("nav", "t2", logger::TRACE);
    config::set("log_level", std::string("normal"));
    logger::reset();
    logger::log("nav", "t3", logger::TRACE);
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[nav]  first read caches normal", "[nav]  t2"}));
}

// ---- The exact-repeat drop -------------------------------------------------------------------

TEST_F(LoggerCore, RepeatWindowRunsFromTheLastLineLetThrough) {
    for (double t : {0.0, 0.3, 0.6, 0.9, 1.2, 1.5}) {
        clock_->set(1'000'000.0 + t);
        logger::log("poll", "no movement");
    }
    EXPECT_EQ(file_lines().size(), 3u);  // at 0, 0.6 and 1.2 s
    EXPECT_EQ(console_lines().size(), 3u);
    const auto dups = internal::dup_dropped();
    ASSERT_EQ(dups.size(), 1u);
    EXPECT_EQ(dups[0].first, "[poll] no movement");
    EXPECT_EQ(dups[0].second, 3);
}

TEST_F(LoggerCore, RepeatAtExactlyHalfASecondIsWritten) {
    logger::log("a", "m");
    clock_->advance(0.5);
    logger::log("a", "m");
    EXPECT_EQ(file_lines().size(), 2u);
    EXPECT_TRUE(internal::dup_dropped().empty());
}

TEST_F(LoggerCore, OnlyTheSingleLastLineIsRemembered) {
    logger::log("a", "A");
    logger::log("a", "B");
    logger::log("a", "A");
    logger::log("b", "A");
    logger::log("a", "A");
    EXPECT_EQ(file_lines().size(), 5u);
}

TEST_F(LoggerCore, ALevelDroppedLineNeitherCountsNorEndsTheWindow) {
    logger::log("a", "m");
    logger::log("a", "hidden", logger::TRACE);
    logger::log("a", "m");  // still a repeat of the first
    logger::log("a", "x", logger::TRACE);
    logger::log("a", "x");  // the hidden twin was not remembered
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[a]  m", "[a]  x"}));
    const auto dups = internal::dup_dropped();
    ASSERT_EQ(dups.size(), 1u);
    EXPECT_EQ(dups[0].second, 1);
}

TEST_F(LoggerCore, ARepeatIsNotSpoken) {
    logger::log("a", "warn", {.also_speak = true});
    logger::log("a", "warn", {.also_speak = true});
    EXPECT_EQ(speech_->spoken(), (std::vector<std::string>{"warn"}));
}

// ---- Rotation --------------------------------------------------------------------------------

TEST_F(LoggerCore, RotatesAtTheFirstLineAfterReachingTheLimit) {
    files::write_atomic(log_path(), std::string(internal::MAX_BYTES - 1, 'x'));
    files::write_atomic(old_path(), "older generation\n");
    logger::log("a", "below the limit: appended");
    EXPECT_EQ(files::read_bytes(old_path()), "older generation\n");
    EXPECT_GE(fs::file_size(log_path()), internal::MAX_BYTES);

    logger::log("a", "starts the new file");
    ASSERT_TRUE(fs::exists(old_path()));
    const std::string old = files::read_bytes(old_path());
    EXPECT_EQ(old.size(), internal::MAX_BYTES - 1 + 14 + std::string("[a]  below the limit: appended").size() +
                              testing::kTextLineEnd.size());
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[a]  starts the new file"}));
}

// The size read before a line is kept and counted up with every append, so lines that carry the
// file over the limit within one second still rotate it at the very next line.
TEST_F(LoggerCore, OwnAppendsCountTowardsTheLimit) {
    files::write_atomic(log_path(), std::string(internal::MAX_BYTES - 500, 'x'));
    const std::string message(40, 'm');
    std::uintmax_t before = fs::file_size(log_path());
    int n = 0;
    while (!fs::exists(old_path())) {
        ASSERT_LT(n, 100) << "never rotated";
        logger::log("a", message + std::to_string(n++));
        if (!fs::exists(old_path())) {
            const std::uintmax_t now = fs::file_size(log_path());
            // Still growing: it was below the limit before this line.
            EXPECT_LT(before, internal::MAX_BYTES) << n;
            before = now;
        }
    }
    EXPECT_GE(fs::file_size(old_path()), internal::MAX_BYTES);
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[a]  " + message + std::to_string(n - 1)}));
}

TEST_F(LoggerCore, RotatesAFileOfExactlyTheLimit) {
    files::write_atomic(log_path(), std::string(internal::MAX_BYTES, 'x'));
    logger::log("a", "fresh");
    EXPECT_EQ(fs::file_size(old_path()), internal::MAX_BYTES);
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[a]  fresh"}));
}

TEST_F(LoggerCore, FailedRotationKeepsAppendingAndRetriesNextLine) {
    files::write_atomic(log_path(), std::string(internal::MAX_BYTES, 'x'));
    // An old generation that cannot be deleted: a folder with something in it.
    fs::create_directories(old_path() / "stuck");
    logger::log("a", "still written");
    EXPECT_GT(fs::file_size(log_path()), internal::MAX_BYTES);
    fs::remove_all(old_path());
    logger::log("a", "rotated now");
    EXPECT_TRUE(fs::is_regular_file(old_path()));
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[a]  rotated now"}));
}

TEST_F(LoggerCore, UnwritableRootStillPrintsAndSpeaks) {
    // A root below a plain file can never be written, whoever runs the test.
    files::write_atomic(dir_ / "plain", "x");
    internal::set_log_dir_for_tests(dir_ / "plain" / "root");
    logger::log("repair", "helmet broken", {.also_speak = true});
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"[repair]  helmet broken"}));
    EXPECT_EQ(speech_->spoken(), (std::vector<std::string>{"helmet broken"}));
    EXPECT_FALSE(fs::exists(dir_ / "plain" / "root"));
}

// ---- Spans -----------------------------------------------------------------------------------

TEST(LoggerSpan, OneDecimalBelowTenWholeSecondsFromTen) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0s"}, {0.3, "0.3s"}, {9.94, "9.9s"}, {9.96, "10.0s"}, {10.0, "10s"},
        {58.4, "58s"}, {10.5, "10s"}, {11.5, "12s"}, {3600.0, "3600s"},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(logger::internal::span(seconds), want) << seconds;
}

// ---- Spoken copies ---------------------------------------------------------------------------

TEST_F(LoggerCore, SpokenCopyIsTheFirstLineOrTheGivenText) {
    struct Case {
        bool also_speak;
        const char* speak_text;  // nullptr: none
        std::vector<std::string> spoken;
    };
    const std::vector<Case> cases = {
        {false, nullptr, {}},
        {true, nullptr, {"Repair done."}},
        {true, "Short.", {"Short."}},
        {true, "", {""}},
        {false, "ignored", {}},
    };
    int i = 0;
    for (const auto& c : cases) {
        speech_ = install_speaking_fake();
        logger::Speak speak{.also_speak = c.also_speak};
        if (c.speak_text) speak.speak_text = c.speak_text;
        logger::log("repair", "Repair done.\nline " + std::to_string(i++), speak);
        EXPECT_EQ(speech_->spoken(), c.spoken) << i;
    }
}

TEST_F(LoggerCore, FallbackSpeechGoesToTheConsoleOnly) {
    speak::set_speech_library_for_tests(std::make_shared<FakeSpeechLibrary>());  // nothing found
    logger::log("stats", "Bot stopped.", {.also_speak = true});
    const auto lines = console_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "[stats]  Bot stopped.");
    EXPECT_EQ(lines.back(), "[speak] Bot stopped.");
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"[stats]  Bot stopped."}));
}

// ---- Threads ---------------------------------------------------------------------------------

TEST_F(LoggerCore, EachMessageStaysTogetherInTheRootLog) {
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(t) + "." + std::to_string(i);
                logger::log("t" + std::to_string(t), "head " + id + "\ntail " + id);
            }
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = file_lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kThreads * kEach));
    for (size_t i = 0; i < lines.size(); i += 2) {
        const auto head = lines[i].find("head ");
        ASSERT_NE(head, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i + 1], lines[i].substr(0, head) + "tail " + lines[i].substr(head + 5));
    }
}

}  // namespace
}  // namespace corvel::testing
