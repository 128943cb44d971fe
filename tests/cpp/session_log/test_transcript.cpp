// The speech transcript's writer: lines written in rounds while the run is open, everything left
// written before the footer, a failing round reported and survived, and what one line may keep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/threads.h"
#include "session_log/transcript.h"
#include "session_log_fixture.h"

namespace corvel::testing {
namespace {

namespace sl = session_log;
namespace detail = session_log::detail;

class Transcript : public SessionLogTest {
protected:
    void SetUp() override {
        SessionLogTest::SetUp();
        corvel::detail::forget_quiet_errors();
    }
    // Waits (up to 5 s) until `done` holds; the flusher works on its own thread.
    template <class Fn>
    static bool eventually(Fn done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    static bool has_line(const fs::path& file, const std::string& text) {
        for (const auto& l : unstamped(lines_of(file)))
            if (l == text) return true;
        return false;
    }
};

TEST_F(Transcript, LinesReachTheFileWhileTheRunIsOpen) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    sl::speech_line("Forest Wolf hits you for 321");
    EXPECT_TRUE(eventually([&] { return has_line(speech, "Forest Wolf hits you for 321"); }))
        << "a crash would lose every line since the run began";
    for (const auto& l : lines_of(speech)) EXPECT_EQ(l.find("----- speech transcript closed"), std::string::npos);
    EXPECT_TRUE(eventually([] {
        for (const auto& n : threads::live_names())
            if (n == "corvel-transcript") return true;
        return false;
    }));
}

TEST_F(Transcript, ANameFromTheGameCannotForgeALineOfItsOwn) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    const std::string item = "Potion\r\n12:00:00.000  [restock]  FORGED line\x1b[2J";
    sl::speech_line("You bought 5 " + item);
    sl::speech_line(std::string(300, 'p') + item);  // the long path too
    const std::string forged = "| 12:00:00.000  [restock]  FORGED line\\x1b[2J";
    EXPECT_TRUE(eventually([&] { return has_line(speech, "You bought 5 Potion\\r"); }));
    EXPECT_TRUE(eventually([&] { return has_line(speech, std::string(300, 'p') + "Potion\\r"); }));
    EXPECT_TRUE(has_line(speech, forged));
    for (const auto& l : lines_of(speech)) EXPECT_NE(l.rfind("12:00:00.000  [restock]", 0), 0u) << l;
    const std::string bytes = files::try_read_bytes(speech).value_or("");
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos);
}

TEST_F(Transcript, EveryEndWritesWhatIsQueuedBeforeItsFooter) {
    struct Case {
        const char* name;
        void (*close)();
        const char* footer;
    };
    const Case cases[] = {
        {"end", [] { sl::end(); }, nullptr},
        {"new run", [] { sl::begin("farm"); }, "----- speech transcript closed (new run started) -----"},
        {"exit", [] { sl::atexit_close(); }, "----- speech transcript closed (process exit) -----"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sl::begin(c.name)) << c.name;
        const fs::path speech = *sl::current_speech_path();
        sl::speech_line(std::string("last words of ") + c.name);
        c.close();
        auto lines = lines_of(speech);
        ASSERT_GE(lines.size(), 3u) << c.name;
        EXPECT_EQ(unstamped({lines[lines.size() - 3]})[0], std::string("last words of ") + c.name) << c.name;
        EXPECT_EQ(lines[lines.size() - 2], "") << c.name;
        if (c.footer) {
            EXPECT_EQ(lines.back(), c.footer) << c.name;
        }
        EXPECT_TRUE(text::starts_with(lines.back(), "----- speech transcript closed ")) << c.name;
        sl::end();
    }
}

TEST_F(Transcript, LinesQueuedAfterTheCloseGoNowhere) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    sl::end();
    sl::speech_line("too late");
    ASSERT_TRUE(sl::begin("next"));
    const fs::path next = *sl::current_speech_path();
    sl::end();
    EXPECT_FALSE(has_line(speech, "too late"));
    EXPECT_FALSE(has_line(next, "too late"));
}

TEST_F(Transcript, AFailingRoundIsReportedOnceAndTheNextRoundWrites) {
    std::atomic<int> attempts{0};
    std::optional failing = detail::transcript_write_hook().install([&](std::ofstream&, std::string_view) {
        ++attempts;
        return false;
    });
    // The host console keeps what earlier tests (and earlier repeats of this one) printed: read past it.
    const size_t before = host_console().get().size();
    const auto printed_here = [&] { return host_console().get().substr(before); };
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    sl::speech_line("lost to a full disk");
    EXPECT_TRUE(eventually([&] { return text::contains(printed_here(), "write the speech transcript failed"); }));
    sl::speech_line("also lost");
    EXPECT_TRUE(eventually([&] { return attempts >= 2; })) << "the flusher must survive a failed round";
    const std::string console = printed_here();
    size_t reports = 0;
    for (size_t at = console.find("write the speech transcript failed"); at != std::string::npos;
         at = console.find("write the speech transcript failed", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << "throttled";
    failing.reset();
    sl::speech_line("the disk has room again");
    sl::end();
    EXPECT_TRUE(has_line(speech, "the disk has room again"));
    EXPECT_FALSE(has_line(speech, "lost to a full disk"));
}

TEST_F(Transcript, ARoundThatThrowsReachesItsCallerAndDropsItsLines) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    {
        auto failing = detail::transcript_write_hook().install([](std::ofstream&, std::string_view) { return false; });
        sl::speech_line("refused");
        EXPECT_THROW(detail::write_queued_speech(), OSError);
    }
    sl::end();
    EXPECT_FALSE(has_line(speech, "refused"));
}

TEST_F(Transcript, AHugeLineIsCutAndMarkedAndABurstLetsItsStorageGo) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    {
        auto held = detail::transcript_write_hook().install([](std::ofstream&, std::string_view) { return true; });
        const std::string huge(10'000'000, 'x');
        for (int i = 0; i < 10; ++i) sl::speech_line(huge);
        for (int i = 0; i < 20'000; ++i) sl::speech_line("Forest Wolf; 1200 HP; 12 Yard, a burst of combat lines");
        detail::write_queued_speech();
    }
    EXPECT_LE(detail::transcript_buffer_capacity(), 256u * 1024) << "a burst must not keep its storage";
    sl::speech_line("after the burst");
    sl::end();
    EXPECT_TRUE(has_line(speech, "after the burst"));
}

TEST_F(Transcript, ACutLineIsWrittenWithItsMark) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    sl::speech_line(std::string(10'000'000, 'x'));
    sl::end();
    EXPECT_TRUE(has_line(speech, std::string(sl::KEPT_LINE_BYTES, 'x') + " [cut: line was 10000000 bytes]"));
    EXPECT_LT(fs::file_size(speech), 8'000u);
}

TEST_F(Transcript, LinesOfEveryLengthAreWrittenWholeAfterTheirStamps) {
    // Around the length up to which a line is put together before it is queued, and the longest kept.
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    std::vector<std::string> spoken;
    for (const size_t length : {size_t{1}, size_t{239}, size_t{240}, size_t{241}, sl::KEPT_LINE_BYTES}) {
        std::string line(length, static_cast<char>('a' + spoken.size()));
        line.front() = '>';
        spoken.push_back(line);
        sl::speech_line(line);
    }
    sl::end();
    std::vector<std::string> body;
    for (const std::string& l : lines_of(speech))
        if (l.size() > 14 && l.substr(12, 3) == "  >") body.push_back(l);
    ASSERT_EQ(body.size(), spoken.size());
    EXPECT_EQ(unstamped(body), spoken);
    const Regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d  >)");
    for (const std::string& l : body) EXPECT_TRUE(stamp.search(l)) << l.substr(0, 20);
}

TEST_F(Transcript, ALineAfterAQuietSpellStillReachesTheFileWhileTheRunIsOpen) {
    // The flusher sleeps once a round brought nothing; the next line must wake it.
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    sl::speech_line("before the quiet");
    ASSERT_TRUE(eventually([&] { return has_line(speech, "before the quiet"); }));
    std::this_thread::sleep_for(std::chrono::duration<double>(3 * detail::TRANSCRIPT_FLUSH_INTERVAL));
    sl::speech_line("after the quiet");
    EXPECT_TRUE(eventually([&] { return has_line(speech, "after the quiet"); }));
    sl::end();
}

// Milliseconds from a to b, two "HH:MM:SS.mmm" stamps less than half a day apart (midnight between
// them included).
long ms_between(const std::string& a, const std::string& b) {
    const auto of_day = [](const std::string& s) {
        return ((std::stol(s.substr(0, 2)) * 60 + std::stol(s.substr(3, 2))) * 60 + std::stol(s.substr(6, 2))) * 1000 +
               std::stol(s.substr(9, 3));
    };
    constexpr long day = 86'400'000;
    long d = (of_day(b) - of_day(a)) % day;
    if (d < -day / 2) d += day;
    if (d >= day / 2) d -= day;
    return d;
}

TEST_F(Transcript, StampsFollowTheWallClockFromOneSecondToTheNext) {
    ASSERT_TRUE(sl::begin("farm"));
    const fs::path speech = *sl::current_speech_path();
    std::vector<std::pair<std::string, std::string>> around;  // the local time before and after each line
    for (const char* line : {"one", "two"}) {
        if (!around.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const std::string before = clock::time_of_day_ms();
        sl::speech_line(line);
        around.emplace_back(before, clock::time_of_day_ms());
    }
    sl::end();
    std::vector<std::string> stamps;
    for (const std::string& l : lines_of(speech))
        if (l.size() == 17 && l.substr(12, 2) == "  ") stamps.push_back(l.substr(0, 12));
    ASSERT_EQ(stamps.size(), 2u);
    for (size_t k = 0; k < stamps.size(); ++k) {
        // The stamp's clock may lag the full one by a tick of the kernel's.
        EXPECT_GE(ms_between(around[k].first, stamps[k]), -20) << stamps[k] << " " << around[k].first;
        EXPECT_GE(ms_between(stamps[k], around[k].second), 0) << stamps[k] << " " << around[k].second;
    }
    EXPECT_GE(ms_between(stamps[0], stamps[1]), 1100 - 20);
}

TEST(KeptLine, Table) {
    const std::string euro = "\xe2\x82\xac";  // three bytes: 4096 is no multiple of three
    std::string euros;
    while (euros.size() < 5000) euros += euro;
    struct Case {
        std::string line;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {"Forest Wolf", "Forest Wolf"},
        {std::string(4096, 'a'), std::string(4096, 'a')},
        {std::string(4097, 'a'), std::string(4096, 'a') + " [cut: line was 4097 bytes]"},
        {euros, euros.substr(0, 4095) + " [cut: line was " + std::to_string(euros.size()) + " bytes]"},
    };
    for (const Case& c : cases) {
        std::string out = "> ";
        sl::append_kept(out, c.line);
        EXPECT_EQ(out, "> " + c.kept) << c.line.size();
    }
}

}  // namespace
}  // namespace corvel::testing
