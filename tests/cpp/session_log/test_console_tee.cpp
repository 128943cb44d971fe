// The console tee: forwarding, line assembly per thread, stamps, feedback lines, draining.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "base/regex.h"
#include "base/sync.h"
#include "session_log_fixture.h"

namespace corvel::testing {
namespace {

namespace sl = session_log;

class ConsoleTee : public SessionLogTest {
protected:
    // The run's body lines (after the four header lines), footer excluded while the run is open,
    // less the engine's log lines ("[tag]  message") of any tag but `own_tag`: in a one-process run
    // a background thread left by an earlier test may log into the open run meanwhile.
    std::vector<std::string> body(std::string_view own_tag = {}) {
        static const Regex kEngineLine(R"(^(?:\d\d:\d\d:\d\d\.\d{3}  )?\[(\w+)\]  )");
        console::flush(5.0);
        auto lines = lines_of(*path_);
        if (lines.size() <= 4) return {};
        std::vector<std::string> out;
        for (auto it = lines.begin() + 4; it != lines.end(); ++it) {
            const auto engine = kEngineLine.search(*it);
            if (!engine || engine->group(1) == own_tag) out.push_back(*it);
        }
        return out;
    }
    void open(std::string_view name = "tee") {
        path_ = sl::begin(name);
        ASSERT_TRUE(path_);
    }

    std::optional<fs::path> path_;
};

bool stamped(const std::string& line) {
    static const Regex kStamp(R"(\d\d:\d\d:\d\d\.\d{3}  .*)", Regex::DOTALL);
    return static_cast<bool>(kStamp.fullmatch(line));
}

TEST_F(ConsoleTee, ForwardsEverythingAndMirrorsAllButFeedbackLines) {
    open();
    std::string forwarded;
    sl::ConsoleTee tee([&](std::string_view s) { forwarded.append(s); });
    const std::string text = "first\n[speak] Potion used.\nthird\n";
    EXPECT_EQ(tee.write(text), 33);
    EXPECT_EQ(forwarded, text);  // the console gets all three
    EXPECT_EQ(unstamped(body()), (std::vector<std::string>{"first", "third"}));
    for (const auto& l : body()) EXPECT_TRUE(stamped(l)) << l;
}

TEST_F(ConsoleTee, LineTable) {
    struct Case {
        std::string line;
        std::optional<std::string> written;  // nullopt: dropped; "" prefix means "stamp added"
        bool keeps_own_stamp = false;
    };
    const std::vector<Case> cases = {
        {"[status] farming", std::nullopt},
        {"   [status] farming", std::nullopt},          // white space, then feedback
        {"12:00:01.234  [speak] hello", std::nullopt},  // a stamp, then feedback
        {"12:00:01 \t[speak]x", std::nullopt},
        {"[speak]er joined", std::nullopt},             // a prefix is a prefix
        {"[speaker] is not feedback", "[speaker] is not feedback"},
        {"note: [speak] later in the line", "note: [speak] later in the line"},
        {"12:34:56  already stamped", "12:34:56  already stamped", true},
        {"12:34:56.7\talso stamped", "12:34:56.7\talso stamped", true},
        {"12:34:56no space", "12:34:56no space"},
        {"cr\rstays inside", "cr\rstays inside"},
        {"", ""},                                        // a bare line end: only the stamp
        {"ünïcode ✓", "ünïcode ✓"},
    };
    open();
    sl::ConsoleTee tee;
    for (const auto& c : cases) {
        const size_t before = body().size();
        tee.write(c.line + "\n");
        auto now = body();
        if (!c.written) {
            EXPECT_EQ(now.size(), before) << c.line;
            continue;
        }
        ASSERT_EQ(now.size(), before + 1) << c.line;
        if (c.keeps_own_stamp) {
            EXPECT_EQ(now.back(), *c.written);
        } else {
            ASSERT_TRUE(stamped(now.back())) << now.back();
            EXPECT_EQ(now.back().substr(14), *c.written);
        }
    }
}

TEST_F(ConsoleTee, WriteCountsCodePointsAndEmptyWriteMirrorsNothing) {
    open();
    sl::ConsoleTee tee;
    EXPECT_EQ(tee.write(""), 0);
    EXPECT_EQ(tee.write("äb✓\n"), 4);
    EXPECT_EQ(unstamped(body()), (std::vector<std::string>{"äb✓"}));
}

TEST_F(ConsoleTee, FailingOrMissingConsoleStillMirrors) {
    open();
    sl::ConsoleTee broken([](std::string_view) { throw std::runtime_error("console gone"); });
    sl::ConsoleTee none(nullptr);
    EXPECT_EQ(broken.write("from broken\n"), 12);
    EXPECT_EQ(none.write("from none\n"), 10);
    EXPECT_EQ(unstamped(body()), (std::vector<std::string>{"from broken", "from none"}));
}

TEST_F(ConsoleTee, UnfinishedTextIsPerThread) {
    open();
    sl::ConsoleTee tee;
    tee.write("part");
    std::thread([&] { tee.write("other thread\n"); }).join();
    tee.write(" one\nnext");
    EXPECT_EQ(unstamped(body()), (std::vector<std::string>{"other thread", "part one"}));
    EXPECT_TRUE(tee.has_unfinished());
    tee.write("\n");
    EXPECT_FALSE(tee.has_unfinished());
    ASSERT_FALSE(unstamped(body()).empty());
    EXPECT_EQ(unstamped(body()).back(), "next");
}

TEST_F(ConsoleTee, ConcurrentPrintsStayWhole) {
    open();
    sl::ConsoleTee tee;
    constexpr int kThreads = 4, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                tee.write(fmt::format("worker {} line {}", t, i));  // a print: message, then line end
                tee.write("\n");
            }
        });
    }
    for (auto& th : threads) th.join();
    static const Regex kLine(R"(\d\d:\d\d:\d\d\.\d{3}  worker (\d) line (\d+))");
    std::vector<int> next(kThreads, 0);
    auto lines = body();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& l : lines) {
        auto m = kLine.fullmatch(l);
        ASSERT_TRUE(m) << l;
        const int t = std::stoi(m->group(1));
        EXPECT_EQ(std::stoi(m->group(2)), next[t]++);
    }
}

TEST_F(ConsoleTee, EndDrainsAnotherThreadsUnfinishedLineBeforeTheFooter) {
    open();
    // The writers stay alive until the footer is written: a finished thread's id may be handed to
    // the next thread (the console's drain thread among them), which would continue its line.
    Event done;
    Event wrote_out, wrote_err;
    std::thread out([&] { installed_stdout_tee()->write("no line end yet"); wrote_out.set(); done.wait(); });
    wrote_out.wait();
    std::thread err([&] {
        installed_stderr_tee()->write("Traceback (most recent call last):\n  File \"x\"\nValueError: bad");
        wrote_err.set();
        done.wait();
    });
    wrote_err.wait();
    sl::end();
    done.set();
    out.join();
    err.join();
    auto lines = unstamped(lines_of(*path_));
    ASSERT_GE(lines.size(), 5u);
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 1].substr(0, 26), "----- session log closed 2");
    EXPECT_EQ(lines[n - 2], "");
    // The logger's tail first, then the drained pieces (standard output first), every line stamped.
    EXPECT_EQ(lines[n - 3], "ValueError: bad");
    EXPECT_EQ(lines[n - 4], "no line end yet");
    EXPECT_TRUE(text::starts_with(lines[n - 5], "[logger]  ")) << lines[n - 5];
    EXPECT_EQ(lines[n - 6], "  File \"x\"");
    auto raw = lines_of(*path_);
    EXPECT_TRUE(stamped(raw[n - 3]));
    EXPECT_TRUE(stamped(raw[n - 4]));
    EXPECT_TRUE(stamped(raw[n - 6])) << "a stack listing line is stamped too";
}

TEST_F(ConsoleTee, TextWrittenBetweenRunsNeverReachesTheNextRun) {
    open();
    const auto first = *path_;
    sl::end();
    installed_stdout_tee()->write("between runs, complete\n");
    installed_stdout_tee()->write("between runs, unfinished");
    const auto first_bytes = files::read_bytes(first);
    open("next");  // another name: its own file even within the same second
    installed_stdout_tee()->write("\n");  // would have finished the stale text
    sl::end();
    for (const auto& l : lines_of(*path_)) EXPECT_FALSE(text::contains(l, "between runs")) << l;
    EXPECT_EQ(files::read_bytes(first), first_bytes) << "a closed run's file is left alone";
}

TEST_F(ConsoleTee, LoggerLinesAndPlainPrintsLandInOrder) {
    open();
    console::print("plain before");
    logger::log("nav", "route found");
    console::print("plain after");
    auto lines = unstamped(body("nav"));
    EXPECT_EQ(lines, (std::vector<std::string>{"plain before", "[nav]  route found", "plain after"}));
    // Each reaches the console once and the file once: the tee is the only road into the file.
    const std::string before = host_console().get();
    logger::log("nav", "unique line 8f3a");
    console::flush(5.0);
    EXPECT_EQ(host_console().get().substr(before.size()), "[nav]  unique line 8f3a\n");
    size_t in_file = 0;
    for (const auto& l : unstamped(body("nav"))) in_file += l == "[nav]  unique line 8f3a";
    EXPECT_EQ(in_file, 1u);
}

}  // namespace
}  // namespace corvel::testing
