// The session log's files: names, headers, footers, the run bracket, pruning and the code stamp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include <thread>

#include "base/regex.h"
#include "session_log_fixture.h"
#include "version/version.h"

namespace corvel::testing {
namespace {

namespace sl = session_log;
namespace log_detail = session_log::detail;

class SessionLog : public SessionLogTest {};

clock::LocalTime at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
    clock::LocalTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// ---- Names ------------------------------------------------------------------------------------

TEST(SessionLogNames, SanitizeTable) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"farm", "farm"},
        {"my farm!", "my-farm"},
        {"a  /\\:*b", "a-b"},
        {"--edge--", "edge"},
        {"keep.dots_and-dashes", "keep.dots_and-dashes"},
        {"!!!", ""},
        {"", ""},
        {"schön", "sch-n"},          // letters outside ASCII are disallowed, one run per character
        {"日本farm", "farm"},         // a whole run of them is one "-", then stripped
        {"a日本b", "a-b"},
        {std::string(70, 'x'), std::string(60, 'x')},
        {"-" + std::string(65, 'y') + "!", std::string(60, 'y')},  // cut after cleaning
    };
    for (const auto& c : cases) EXPECT_EQ(log_detail::sanitize(c.in), c.out) << c.in;
}

TEST(SessionLogNames, BaseNameTable) {
    const auto t = at(2026, 9, 1, 7, 5, 9);
    EXPECT_EQ(log_detail::base_name(t, std::nullopt), "07-05-09");
    EXPECT_EQ(log_detail::base_name(t, ""), "07-05-09");
    EXPECT_EQ(log_detail::base_name(t, "farm one"), "07-05-09_farm-one");
    EXPECT_EQ(log_detail::base_name(t, "???"), "07-05-09_");  // cleans to nothing: the name ends in "_"
}

// ---- The run bracket ---------------------------------------------------------------------------

TEST_F(SessionLog, BeginOpensDatedPairWithHeaders) {
    auto path = sl::begin("my farm!");
    ASSERT_TRUE(path);
    auto speech = sl::current_speech_path();
    ASSERT_TRUE(speech);
    EXPECT_EQ(sl::current_path(), path);

    // logs/<YYYY-MM-DD>/<HH-MM-SS>_my-farm.log, the transcript beside it.
    EXPECT_EQ(path->parent_path().parent_path(), logs());
    const std::string day = path->parent_path().filename().string();
    const std::string file = path->filename().string();
    static const Regex kDay(R"((\d{4})-(\d\d)-(\d\d))");
    static const Regex kFile(R"((\d\d)-(\d\d)-(\d\d)_my-farm\.log)");
    auto d = kDay.fullmatch(day);
    auto f = kFile.fullmatch(file);
    ASSERT_TRUE(d) << day;
    ASSERT_TRUE(f) << file;
    EXPECT_EQ(*speech, path->parent_path() / (file.substr(0, file.size() - 4) + ".speech.log"));

    const std::string started = "Session started " + day + " " + f->group(1) + ":" + f->group(2) + ":" +
                                f->group(3) + "  |  script: my farm!";
    EXPECT_EQ(lines_of(*path), (std::vector<std::string>{
                                   "===== corvel =====",
                                   started,
                                   std::string("Bot version: ") + version::BOT_VERSION + "   |   code: unknown",
                                   "",
                               }));
    EXPECT_EQ(lines_of(*speech), (std::vector<std::string>{
                                     "===== everything the game said this session =====",
                                     started,
                                     "",
                                 }));
}

TEST_F(SessionLog, NoScriptNameMeansTimeOnlyAndNoScriptPart) {
    for (std::optional<std::string_view> name : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        auto path = sl::begin(name);
        ASSERT_TRUE(path);
        static const Regex kFile(R"(\d\d-\d\d-\d\d\.log)");
        EXPECT_TRUE(kFile.fullmatch(path->filename().string())) << path->filename();
        auto lines = lines_of(*path);
        ASSERT_GE(lines.size(), 2u);
        static const Regex kStarted(R"(Session started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
        EXPECT_TRUE(kStarted.fullmatch(lines[1])) << lines[1];
        sl::end();
    }
}

TEST_F(SessionLog, EndWritesFootersWithClosingTimeAndClears) {
    auto path = sl::begin("farm");
    auto speech = sl::current_speech_path();
    ASSERT_TRUE(path && speech);
    sl::end();
    EXPECT_FALSE(sl::current_path());
    EXPECT_FALSE(sl::current_speech_path());
    static const Regex kLog(R"(----- session log closed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -----)");
    static const Regex kSpeech(R"(----- speech transcript closed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -----)");
    auto log = lines_of(*path);
    auto sp = lines_of(*speech);
    ASSERT_GE(log.size(), 2u);
    ASSERT_GE(sp.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "");
    EXPECT_TRUE(kLog.fullmatch(log.back())) << log.back();
    EXPECT_EQ(sp[sp.size() - 2], "");
    EXPECT_TRUE(kSpeech.fullmatch(sp.back())) << sp.back();

    // end again, and the exit routine after a normal end: nothing more is written.
    const auto before = files::read_bytes(*path);
    sl::end();
    sl::atexit_close();
    EXPECT_EQ(files::read_bytes(*path), before);
}

TEST_F(SessionLog, AFullDiskCostsOnlyTheLinesItRefusedAndTheGapIsSaid) {
    auto path = sl::begin("farm");
    ASSERT_TRUE(path);
    EXPECT_TRUE(sl::detail::append_session_line("before the disk filled"));
    sl::detail::set_disk_full_for_tests(true);
    EXPECT_FALSE(sl::detail::append_session_line("lost one"));
    EXPECT_FALSE(sl::detail::append_session_line("lost two"));
    sl::detail::set_disk_full_for_tests(false);  // room again
    EXPECT_TRUE(sl::detail::append_session_line("after the disk had room"));
    sl::end();
    const auto log = lines_of(*path);
    auto find = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    const auto before = find("before the disk filled");
    const auto gap = find("----- 2 line(s) of this session log were lost: writing to the disk failed -----");
    const auto after = find("after the disk had room");
    ASSERT_LT(after, static_cast<long>(log.size())) << "the log stopped at the failed write";
    EXPECT_LT(before, gap);
    EXPECT_EQ(gap + 1, after);
    static const Regex kLog(R"(----- session log closed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -----)");
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(kLog.fullmatch(log.back())) << log.back();
}

// The disk under an open file fills and empties again, as a real one does: the descriptor the log
// writes through is pointed at /dev/full (every write: ENOSPC) and back.
class FullDiskUnder {
public:
    explicit FullDiskUnder(const std::filesystem::path& file) {
        std::error_code ec;
        const auto want = std::filesystem::canonical(file, ec);
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            std::error_code ec2;
            if (std::filesystem::read_symlink(e.path(), ec2) == want) fd_ = std::stoi(e.path().filename().string());
        }
        if (fd_ < 0) return;
        saved_ = ::dup(fd_);
        const int full = ::open("/dev/full", O_WRONLY);
        if (saved_ < 0 || full < 0 || ::dup2(full, fd_) < 0) fd_ = -1;
        if (full >= 0) ::close(full);
    }
    bool filled() const { return fd_ >= 0; }
    void room_again() {
        if (fd_ >= 0 && saved_ >= 0) ::dup2(saved_, fd_);
        if (saved_ >= 0) ::close(saved_);
        fd_ = saved_ = -1;
    }
    ~FullDiskUnder() { room_again(); }

private:
    int fd_ = -1;
    int saved_ = -1;
};

TEST_F(SessionLog, AGapAfterARealFullDiskIsSaidOnceWithItsCountAndItsLinesNeverComeLate) {
    auto path = sl::begin("farm");
    ASSERT_TRUE(path);
    EXPECT_TRUE(sl::detail::append_session_line("before the disk filled"));
    FullDiskUnder disk(*path);
    if (!disk.filled()) GTEST_SKIP() << "no /dev/full to fill the disk with";
    EXPECT_FALSE(sl::detail::append_session_line("lost one"));
    EXPECT_FALSE(sl::detail::append_session_line("lost two"));
    EXPECT_FALSE(sl::detail::append_session_line("lost three"));
    disk.room_again();
    EXPECT_TRUE(sl::detail::append_session_line("after the disk had room"));
    EXPECT_TRUE(sl::detail::append_session_line("and one more"));
    sl::end();
    const auto log = lines_of(*path);
    const auto gaps = std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("were lost") != std::string::npos; });
    EXPECT_EQ(gaps, 1) << "one line per gap";
    auto find = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    const auto gap = find("----- 3 line(s) of this session log were lost: writing to the disk failed -----");
    ASSERT_LT(gap, static_cast<long>(log.size()));
    EXPECT_LT(find("before the disk filled"), gap);
    EXPECT_EQ(gap + 1, find("after the disk had room"));
    EXPECT_EQ(find("lost one"), static_cast<long>(log.size())) << "a line counted lost never comes out later";
}

TEST_F(SessionLog, ExitRoutineEndsTheRunStatisticsFirstEvenWithNothingOpen) {
    std::vector<std::string> order;
    auto stats = sl::end_stats_hook().install([&] {
        order.push_back(sl::current_path() ? "statistics, run open" : "statistics, nothing open");
    });
    auto path = sl::begin("farm");
    ASSERT_TRUE(path);
    sl::atexit_close();
    sl::atexit_close();
    EXPECT_EQ(order, (std::vector<std::string>{"statistics, run open", "statistics, nothing open"}));
    EXPECT_FALSE(sl::current_path());
}

TEST_F(SessionLog, EndWithoutBeginDoesNothing) {
    sl::end();
    sl::end();
    EXPECT_FALSE(sl::current_path());
    EXPECT_FALSE(fs::exists(logs()));
}

TEST_F(SessionLog, ExitRoutineClosesUnfinishedRunWithLoggerTailFirst) {
    auto path = sl::begin("farm");
    auto speech = sl::current_speech_path();
    ASSERT_TRUE(path && speech);
    logger::log("nav", "route found");
    sl::atexit_close();
    EXPECT_FALSE(sl::current_path());

    auto body = unstamped(lines_of(*path));
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(body.back(), "----- session log closed (process exit) -----");
    EXPECT_EQ(body[body.size() - 2], "");
    // The logger's line of the run and its throttling summary come before the footer.
    auto at_line = [&](const std::string& prefix) {
        for (size_t i = 0; i < body.size(); ++i)
            if (text::starts_with(body[i], prefix)) return static_cast<long>(i);
        return -1L;
    };
    const long route = at_line("[nav]  route found");
    const long summary = at_line("[logger]");
    EXPECT_GE(route, 4);
    EXPECT_GT(summary, route);
    EXPECT_LT(summary, static_cast<long>(body.size()) - 2);
    ASSERT_FALSE(lines_of(*speech).empty());
    EXPECT_EQ(lines_of(*speech).back(), "----- speech transcript closed (process exit) -----");
}

TEST_F(SessionLog, SecondBeginInSameSecondAppendsAfterNewRunFooter) {
    // Both begins must fall into one second; retry on the rare boundary crossing.
    std::optional<fs::path> first, second;
    for (int attempt = 0; attempt < 5; ++attempt) {
        first = sl::begin("same name");
        console::print("first body");
        console::flush(5.0);
        second = sl::begin("same?name");  // cleans to the same text
        if (first == second) break;
        sl::end();
    }
    ASSERT_TRUE(first);
    ASSERT_EQ(first, second);
    console::print("second body");
    sl::end();

    auto body = unstamped(lines_of(*first));
    auto find_from = [&](size_t from, const std::string& prefix) {
        for (size_t i = from; i < body.size(); ++i)
            if (text::starts_with(body[i], prefix)) return i;
        return body.size();
    };
    // header, first body, "(new run started)", header (second name uncleaned), second body, closing time.
    const size_t h1 = find_from(0, "===== corvel =====");
    const size_t b1 = find_from(h1, "first body");
    const size_t f1 = find_from(b1, "----- session log closed (new run started) -----");
    const size_t h2 = find_from(f1, "===== corvel =====");
    const size_t s2 = find_from(h2, "Session started ");
    const size_t b2 = find_from(h2, "second body");
    const size_t f2 = find_from(b2, "----- session log closed 2");
    EXPECT_EQ(h1, 0u);
    EXPECT_LT(b1, f1);
    EXPECT_LT(f1, h2);
    EXPECT_LT(h2, b2);
    ASSERT_LT(s2, body.size());
    EXPECT_TRUE(text::ends_with(body[s2], "  |  script: same?name")) << body[s2];
    ASSERT_LT(f2, body.size());
    EXPECT_EQ(f2, body.size() - 1);
}

TEST_F(SessionLog, UnwritableLogsFolderLeavesRunClosedButTeesInstalled) {
    files::write_atomic(dir_ / "blocker", "a file where the logs folder would go\n");
    log_detail::set_logs_dir_for_tests(dir_ / "blocker" / "logs");
    EXPECT_FALSE(sl::begin("farm"));
    EXPECT_FALSE(sl::current_path());
    EXPECT_FALSE(sl::current_speech_path());
    EXPECT_TRUE(sl::tees_installed());
    sl::speech_line("nowhere to go");  // harmless
    console::print("still reaches the console");
    EXPECT_TRUE(text::contains(host_console().get(), "still reaches the console\n"));
    sl::end();
}

// ---- Speech transcript ---------------------------------------------------------------------------

TEST_F(SessionLog, SpeechLinesAreStampedAndWholeAcrossThreads) {
    sl::speech_line("before any run");  // no transcript: nothing, no failure
    ASSERT_TRUE(sl::begin("farm"));
    auto speech = *sl::current_speech_path();
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) sl::speech_line(fmt::format("thread {} says line {} of the game", t, i));
        });
    }
    for (auto& th : threads) th.join();
    sl::end();

    static const Regex kLine(R"(\d\d:\d\d:\d\d\.\d{3}  thread (\d) says line (\d+) of the game)");
    auto lines = lines_of(speech);
    std::vector<int> next(kThreads, 0);
    int utterances = 0;
    for (const auto& l : lines) {
        if (auto m = kLine.fullmatch(l)) {
            const int t = std::stoi(m->group(1));
            EXPECT_EQ(std::stoi(m->group(2)), next[t]++);  // each thread's lines in its own order
            ++utterances;
        }
    }
    EXPECT_EQ(utterances, kThreads * kLines);
    // Header (3 lines) + utterances + footer (2 lines): nothing else, nothing mixed.
    EXPECT_EQ(lines.size(), static_cast<size_t>(3 + kThreads * kLines + 2));
    for (const auto& l : lines) EXPECT_EQ(l.find("before any run"), std::string::npos);
}

// ---- Pruning -------------------------------------------------------------------------------------

TEST_F(SessionLog, PruneTable) {
    struct Case {
        clock::LocalTime today;
        long keep_days;
        std::vector<std::string> deleted;
    };
    const std::vector<std::string> folders = {"2024-02-28", "2024-02-29", "2024-03-01", "2026-02-27",
                                              "2026-02-28", "2026-03-01", "2026-03-02"};
    const std::vector<Case> cases = {
        {at(2026, 3, 2), 0, {}},
        {at(2026, 3, 2), -3, {}},
        {at(2026, 3, 2), 1, {"2024-02-28", "2024-02-29", "2024-03-01", "2026-02-27", "2026-02-28"}},
        {at(2026, 3, 2), 2, {"2024-02-28", "2024-02-29", "2024-03-01", "2026-02-27"}},
        {at(2026, 3, 2), 30, {"2024-02-28", "2024-02-29", "2024-03-01"}},
        {at(2024, 3, 1), 1, {"2024-02-28"}},           // leap day: yesterday is 02-29
        {at(2024, 3, 1), 30, {}},
        {at(2026, 3, 2), 10'000'000, {}},              // a cutoff before the first date: nothing goes
    };
    for (const auto& c : cases) {
        fs::remove_all(logs());
        for (const auto& f : folders) {
            fs::create_directories(logs() / f / "inner");
            files::write_atomic(logs() / f / "10-00-00.log", "x\n");
            files::write_atomic(logs() / f / "inner" / "deep.txt", "x\n");
        }
        // Never deleted: plain files, other names, names of another length or without "-" fifth.
        files::write_atomic(logs() / "2000-01-01", "a plain file\n");
        fs::create_directories(logs() / "2000-01-01-old");
        fs::create_directories(logs() / "2000_01-01");
        fs::create_directories(logs() / "20000-1-01");
        fs::create_directories(logs() / "notes");

        log_detail::prune_old_logs(logs(), c.keep_days, c.today);

        for (const auto& f : folders) {
            const bool gone = std::find(c.deleted.begin(), c.deleted.end(), f) != c.deleted.end();
            EXPECT_EQ(!fs::exists(logs() / f), gone) << f << " keep_days=" << c.keep_days;
        }
        for (const char* other : {"2000-01-01", "2000-01-01-old", "2000_01-01", "20000-1-01", "notes"})
            EXPECT_TRUE(fs::exists(logs() / other)) << other;
    }
}

TEST_F(SessionLog, PruneWithoutLogsFolderIsSilent) {
    log_detail::prune_old_logs(dir_ / "nothing-here", 1, at(2026, 3, 2));
    EXPECT_FALSE(fs::exists(dir_ / "nothing-here"));
}

TEST_F(SessionLog, BeginPrunesWithLogKeepDays) {
    fs::create_directories(logs() / "2000-01-01");
    fs::create_directories(logs() / "2099-01-01");
    config::set("log_keep_days", std::string("0"));
    ASSERT_TRUE(sl::begin());
    EXPECT_TRUE(fs::exists(logs() / "2000-01-01"));  // 0 keeps everything
    config::set("log_keep_days", std::string("5"));
    ASSERT_TRUE(sl::begin());
    EXPECT_FALSE(fs::exists(logs() / "2000-01-01"));
    EXPECT_TRUE(fs::exists(logs() / "2099-01-01"));
}

// ---- Code stamp ----------------------------------------------------------------------------------

TEST(SessionLogCodeStamp, Table) {
    const double loaded = 1'780'000'000.0;  // a wall-clock time in 2026
    const double imported = loaded + 3600;
    auto minute = [](double wall) {
        auto t = clock::local_time(wall);
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
    };
    const std::string changed = "last changed " + minute(loaded);
    const std::string warning = changed + "  ***  WARNING: newer code is on disk (" + minute(imported + 120) +
                                ") but this client has not loaded it — CLOSE AND REOPEN the bot to pick up changes  ***";
    struct Case {
        log_detail::CodeTimes times;
        std::string stamp;
    };
    const std::vector<Case> cases = {
        {{0, imported + 999, imported}, "unknown"},             // no readable loaded file
        {{loaded, loaded, imported}, changed},                  // on disk = loaded, older than the load
        {{loaded, 0, imported}, changed},                       // nothing readable on disk
        {{loaded, imported + 120, imported}, warning},          // saved after the load, > 60 s newer
        {{loaded, loaded + 7200, loaded + 7200}, changed + "  ***  WARNING: newer code is on disk (" +
                                                     minute(loaded + 7200) +
                                                     ") but this client has not loaded it — CLOSE AND REOPEN the bot to pick up changes  ***"},
        {{loaded, loaded + 60, loaded}, changed},               // within 60 s of the loaded file
        {{loaded, imported - 1, imported}, changed},            // newer than loaded but older than the load
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_detail::code_stamp(c.times), c.stamp)
            << c.times.newest_loaded << " " << c.times.newest_on_disk << " " << c.times.imported_at;
    }
}

TEST_F(SessionLog, CodeStampFollowsTheCodeFile) {
    const fs::path so = dir_ / "corvel.so";
    files::write_atomic(so, "binary");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(so, old);
    sl::set_code_file(so);
    EXPECT_TRUE(text::starts_with(log_detail::code_stamp(), "last changed ")) << log_detail::code_stamp();
    EXPECT_FALSE(text::contains(log_detail::code_stamp(), "WARNING"));
    // Rebuilt on disk after this process loaded it: the header warns. A second on: the Windows
    // build's file times keep whole seconds, so "now" may read back as just before the load.
    fs::last_write_time(so, fs::file_time_type::clock::now() + std::chrono::seconds(1));
    EXPECT_TRUE(text::contains(log_detail::code_stamp(), "WARNING: newer code is on disk")) << log_detail::code_stamp();
    auto path = sl::begin();
    ASSERT_TRUE(path);
    EXPECT_TRUE(text::contains(lines_of(*path).at(2), "WARNING: newer code is on disk"));
    sl::set_code_file(dir_ / "missing.so");
    EXPECT_EQ(log_detail::code_stamp(), "unknown");
}

}  // namespace
}  // namespace corvel::testing
