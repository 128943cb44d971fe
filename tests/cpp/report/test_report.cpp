// The problem-report archive: members and their order, the session files chosen, the private-chat
// filter (by whole utterance), the summary member and the send result. Archives are opened with
// libzip, as any zip reader would open them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "../config/fresh_settings.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "logger/logger_internal.h"
#include "report/report.h"
#include "version/version.h"

namespace corvel::testing {
namespace {

namespace fs = std::filesystem;
namespace report_detail = report::detail;

struct Member {
    std::string name;
    std::string bytes;
    zip_uint16_t method = 0;
};

// Every member in archive order, read back through libzip.
std::vector<Member> read_zip(const fs::path& path) {
    int err = 0;
    zip_t* za = zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << "not a readable zip: " << path << " error " << err;
    if (za == nullptr) return {};
    std::vector<Member> out;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        Member m{st.name, std::string(st.size, '\0'), st.comp_method};
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(zip_fread(f, m.bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
            zip_fclose(f);
        }
        out.push_back(std::move(m));
    }
    zip_close(za);
    return out;
}

std::vector<std::string> names_of(const std::vector<Member>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.name);
    return out;
}

const Member* find(const std::vector<Member>& ms, const std::string& name) {
    for (const auto& m : ms)
        if (m.name == name) return &m;
    return nullptr;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("corvel-report-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
        fs::remove_all(root_);
        fs::create_directories(root_);
        report_detail::set_root_for_tests(root_);
        logger::internal::set_log_dir_for_tests(root_ / "rootlog");
        fs::create_directories(root_ / "rootlog");
        saved_settings_ = config::store().snapshot();
        corvel::testing::fresh_settings();
        logger::internal::set_settings_probe_for_tests([] { return true; });
        logger::reset();
        console::flush(5.0);
        console::set_sink([this](const std::string& s) {
            std::lock_guard g(mu_);
            console_ += s;
        });
    }
    void TearDown() override {
        console::flush(5.0);
        console::set_sink(nullptr);
        logger::reset();
        config::store().replace(saved_settings_);
        logger::internal::set_settings_probe_for_tests(nullptr);
        report_detail::set_root_for_tests(std::nullopt);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void put(const fs::path& rel, std::string_view bytes) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream f(root_ / rel, std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string console_text() {
        console::flush(5.0);
        std::lock_guard g(mu_);
        return console_;
    }

    fs::path root_;
    config::Settings saved_settings_;
    std::mutex mu_;
    std::string console_;
};

// ---- Members -------------------------------------------------------------------------------------

TEST_F(Report, FreshInstallHasDescriptionSettingsAndSummaryOnly) {
    put("config.ini", "[general]\nlog_level = normal\n");
    const fs::path out = report::build("");
    EXPECT_EQ(out, root_ / "cache" / "report.zip");
    auto ms = read_zip(out);
    EXPECT_EQ(names_of(ms), (std::vector<std::string>{"description.txt", "config.ini", "about.txt"}));
    for (const auto& m : ms) EXPECT_EQ(m.method, ZIP_CM_DEFLATE) << m.name;
    EXPECT_EQ(find(ms, "description.txt")->bytes, "(no description given)");
    EXPECT_EQ(find(ms, "config.ini")->bytes, "[general]\nlog_level = normal\n");
    EXPECT_EQ(find(ms, "about.txt")->bytes,
              std::string("version: ") + version::BOT_VERSION +
                  "\n"
                  "private lines removed from speech logs: 0\n"
                  "session logs included: 0\n"
                  "NO SESSION LOG: no script has run on this install, or the logs folder is empty\n"
                  "files: config.ini, description.txt\n");
}

TEST_F(Report, MembersInOrderWithBytesUnchanged) {
    const std::string binary_log = "line one\r\nbad byte \xff here\r\n";
    put("config.ini", "[general]\r\n");
    put("configurations/zeta.ini", "z");
    put("configurations/Alpha.ini", "A");
    put("configurations/notes.txt", "not a profile");
    put("configurations/sub/deep.ini", "not directly inside");
    put("setup_log.txt", "setup");
    put("corvel.log", binary_log);
    put("corvel.log.1", "older");
    fs::create_directories(root_ / "client_log.txt");  // a folder, not a regular file: left out
    put("logs/2026-09-01/10-00-00_farm.log", "session whisper stays\n");
    put("logs/2026-09-01/10-00-00_farm.speech.log", "x\n");

    auto ms = read_zip(report::build("the bot stopped  "));
    EXPECT_EQ(names_of(ms), (std::vector<std::string>{
                                "description.txt", "config.ini", "configurations/Alpha.ini", "configurations/zeta.ini",
                                "setup_log.txt", "corvel.log", "corvel.log.1", "logs/10-00-00_farm.speech.log",
                                "logs/10-00-00_farm.log", "about.txt"}));
    EXPECT_EQ(find(ms, "description.txt")->bytes, "the bot stopped  ");
    EXPECT_EQ(find(ms, "config.ini")->bytes, "[general]\r\n");
    EXPECT_EQ(find(ms, "corvel.log")->bytes, binary_log);
    EXPECT_EQ(find(ms, "logs/10-00-00_farm.log")->bytes, "session whisper stays\n") << "session logs are not filtered";
    EXPECT_EQ(find(ms, "logs/10-00-00_farm.speech.log")->bytes, "x") << "a filtered transcript ends without a line end";
    const std::string about = find(ms, "about.txt")->bytes;
    EXPECT_TRUE(text::contains(about, "session logs included: 2\n"));
    EXPECT_FALSE(text::contains(about, "NO SESSION LOG"));
    EXPECT_TRUE(text::ends_with(about, "files: config.ini, configurations/Alpha.ini, configurations/zeta.ini, corvel.log, "
                                       "corvel.log.1, description.txt, logs/10-00-00_farm.log, "
                                       "logs/10-00-00_farm.speech.log, setup_log.txt\n"))
        << about;
}

// Empty sources are members of their own (zero bytes). The zip library never frees a zero-length
// buffer it is handed, so each of these once leaked (seen with LeakSanitizer).
TEST_F(Report, EmptySourcesAreEmptyMembers) {
    for (const char* empty : {"config.ini", "configurations/Alpha.ini", "setup_log.txt", "corvel.log",
                              "logs/2026-09-01/10-00-00_farm.log", "logs/2026-09-01/10-00-00_farm.speech.log"})
        put(empty, "");
    auto ms = read_zip(report::build("x"));
    EXPECT_EQ(names_of(ms), (std::vector<std::string>{"description.txt", "config.ini", "configurations/Alpha.ini",
                                                      "setup_log.txt", "corvel.log", "logs/10-00-00_farm.speech.log",
                                                      "logs/10-00-00_farm.log", "about.txt"}));
    for (const auto& m : ms) {
        if (m.name != "description.txt" && m.name != "about.txt") {
            EXPECT_EQ(m.bytes, "") << m.name;
        }
    }
}

TEST_F(Report, EachBuildReplacesTheArchiveAndMissingSourcesAreLeftOut) {
    put("config.ini", "x");
    put("corvel.log", "y");
    report::build("one");
    fs::remove(root_ / "config.ini");
    fs::remove(root_ / "corvel.log");
    auto ms = read_zip(report::build("two"));
    EXPECT_EQ(names_of(ms), (std::vector<std::string>{"description.txt", "about.txt"}));
    EXPECT_EQ(find(ms, "description.txt")->bytes, "two");
    EXPECT_TRUE(text::ends_with(find(ms, "about.txt")->bytes, "files: description.txt\n"));
}

TEST_F(Report, DestIsUsedAsGivenAndCacheIsStillCreated) {
    const fs::path dest = root_ / "elsewhere.zip";
    EXPECT_EQ(report::build("d", dest), dest);
    EXPECT_TRUE(fs::is_directory(root_ / "cache"));
    EXPECT_FALSE(fs::exists(root_ / "cache" / "report.zip"));
    EXPECT_EQ(names_of(read_zip(dest)), (std::vector<std::string>{"description.txt", "about.txt"}));
    // An empty dest means the default path.
    EXPECT_EQ(report::build("d", fs::path()), root_ / "cache" / "report.zip");
}

TEST_F(Report, TargetThatCannotBeCreatedFailsBuildAndSend) {
    put("cache", "a file where the cache folder should be");
    EXPECT_THROW(report::build("x"), OSError);
    auto r = report::send("x");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.bundle);
    EXPECT_TRUE(text::starts_with(r.error, "could not collect the logs: ")) << r.error;
    EXPECT_TRUE(text::contains(r.error, "cache")) << r.error;

    fs::remove(root_ / "cache");
    fs::create_directories(root_ / "cache");
    EXPECT_THROW(report::build("x", root_ / "no-such-folder" / "r.zip"), OSError);
}

TEST_F(Report, SendWithoutTokenKeepsTheArchiveAndSaysTheServerDidNotAccept) {
    auto r = report::send("");
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.bundle);
    EXPECT_EQ(*r.bundle, (root_ / "cache" / "report.zip").string());
    EXPECT_EQ(r.error, "the server did not accept it");
    EXPECT_EQ(find(read_zip(*r.bundle), "description.txt")->bytes, "(no description given)");
}

// ---- Session files ---------------------------------------------------------------------------------

TEST_F(Report, LatestLogsTakesNewestFilesNewestFirst) {
    for (const char* f : {"2026-09-03/08-00-00.log", "2026-09-03/08-00-00.speech.log", "2026-09-03/09-30-00_farm.log",
                          "2026-09-03/09-30-00_farm.speech.log", "2026-09-03/notes.txt", "2026-09-02/23-00-00.log",
                          "2026-09-02/23-00-00.speech.log", "2026-09-01/07-00-00.log", "2026-09-01/07-00-00.speech.log",
                          "stray.log"}) {
        put(fs::path("logs") / f, "x");
    }
    const fs::path logs = root_ / "logs";
    EXPECT_EQ(report_detail::latest_logs(logs), (std::vector<fs::path>{
                                             logs / "2026-09-03/09-30-00_farm.speech.log",
                                             logs / "2026-09-03/09-30-00_farm.log",
                                             logs / "2026-09-03/08-00-00.speech.log",
                                             logs / "2026-09-03/08-00-00.log",
                                         }));
    // Not paired by run: a run without a transcript lets an older file in.
    fs::remove(logs / "2026-09-03/08-00-00.speech.log");
    fs::remove(logs / "2026-09-03/09-30-00_farm.speech.log");
    EXPECT_EQ(report_detail::latest_logs(logs), (std::vector<fs::path>{
                                             logs / "2026-09-03/09-30-00_farm.log",
                                             logs / "2026-09-03/08-00-00.log",
                                             logs / "2026-09-02/23-00-00.speech.log",
                                             logs / "2026-09-02/23-00-00.log",
                                         }));
    EXPECT_EQ(report_detail::latest_logs(logs, 1).size(), 2u);
    EXPECT_TRUE(report_detail::latest_logs(root_ / "no-logs").empty());
}

// ---- Private chat ----------------------------------------------------------------------------------

TEST(ReportFilter, SplitLinesLikePython) {
    EXPECT_EQ(report_detail::splitlines("a\vb\fc\x1c" "d\x1d" "e\x1e" "f\xc2\x85g\xe2\x80\xa8h\xe2\x80\xa9i\r\nj\rk\n"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}));
    EXPECT_EQ(report_detail::splitlines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(report_detail::splitlines("\n"), (std::vector<std::string>{""}));
    EXPECT_TRUE(report_detail::splitlines("").empty());
    EXPECT_EQ(report_detail::splitlines("\xe2\x80\xa7 no break"), (std::vector<std::string>{"\xe2\x80\xa7 no break"}));
}

TEST(ReportFilter, PrivateLineTable) {
    struct Case {
        std::string line;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"12:00:00.000  Bob whispers: meet me", true},
        {"12:00:00.000  Bob TELLS YOU: hi", true},
        {"12:00:00.000  tell Bob I said hi", true},
        {"12:00:00.000  Ann says to you: psst", true},
        {"12:00:00.000  New Private Message from Ann", true},
        {"12:00:00.000  private chat opened", true},
        {"12:00:00.000  Whisper mode", true},
        {"12:00:00.000  foretelling the weather", false},
        {"12:00:00.000  telling stories", false},
        {"12:00:00.000  Goblin, 3 steps north", false},
        {"12:00:00.000  private   message", false},  // the phrase needs one space
    };
    for (const auto& c : cases) {
        auto s = report_detail::strip_private("header\n" + c.line + "\n12:00:01.000  after");
        EXPECT_EQ(s.removed, c.removed ? 1 : 0) << c.line;
        EXPECT_EQ(s.text, c.removed ? "header\n12:00:01.000  after" : "header\n" + c.line + "\n12:00:01.000  after");
    }
}

TEST(ReportFilter, WholeUtteranceGoesWhenAnyOfItsLinesIsPrivate) {
    const std::string transcript =
        "===== everything the game said this session =====\n"
        "Session started 2026-09-01 10:00:00\n"
        "\n"
        "10:00:01.000  Goblin, 3 steps north\n"
        "10:00:02.000  Ann whispers:\n"          // the marker on the first line ...
        "meet me at the north gate\n"            // ... the private words on the next
        "bring the key\n"
        "10:00:03.000  Message from Bob:\n"      // the marker only on a continuation line
        "(private message) the code is 4411\n"
        "10:00:04.000  You got a letter, private\n"  // the phrase broken across the line break
        "message follows\n"
        "10:00:05.000  Inventory full\n"
        "second line of a harmless utterance\n"
        "\n"
        "----- speech transcript closed (process exit) -----\n";
    auto s = report_detail::strip_private(transcript);
    EXPECT_EQ(s.removed, 7);
    EXPECT_EQ(s.text,
              "===== everything the game said this session =====\n"
              "Session started 2026-09-01 10:00:00\n"
              "\n"
              "10:00:01.000  Goblin, 3 steps north\n"
              "10:00:05.000  Inventory full\n"
              "second line of a harmless utterance\n"
              "\n"
              "----- speech transcript closed (process exit) -----");
}

TEST(ReportFilter, PrivateLastUtteranceDoesNotTakeTheFooterOrTheNextRunsHeader) {
    const std::string transcript =
        "10:00:01.000  Ann tells you:\n"
        "hello\n"
        "\n"
        "----- speech transcript closed (new run started) -----\n"
        "===== everything the game said this session =====\n"
        "Session started 2026-09-01 10:00:01\n"
        "\n"
        "10:00:02.000  Bob whispers: again\n";
    auto s = report_detail::strip_private(transcript);
    EXPECT_EQ(s.removed, 3);
    EXPECT_EQ(s.text,
              "\n"
              "----- speech transcript closed (new run started) -----\n"
              "===== everything the game said this session =====\n"
              "Session started 2026-09-01 10:00:01\n"
              "");
}

TEST(ReportFilter, DecodeReplacesInvalidBytesAsPython) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"\xff", R},
        {"a\xe2\x82", "a" + R},                 // cut-off sequence: one mark
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xed\xa0\x80", R + R + R},            // an encoded surrogate
        {"\xf0\x9f\x98x", R + "x"},
        {"\xc0\xaf", R + R},                    // overlong
        {"\xe0\x80\x80", R + R + R},
        {"\xf4\x90\x80\x80", R + R + R + R},    // beyond U+10FFFF
        {"\xe2\x82\xe2\x82\xac", R + "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_detail::decode_utf8_replace(c.in), c.out);
}

TEST_F(Report, ArchiveStoresFilteredTranscriptsAndCountsRemovedLines) {
    put("logs/2026-09-02/11-00-00.log", "11:00:00.000  [chat]  reply to a whisper sent\n");
    put("logs/2026-09-02/11-00-00.speech.log",
        "===== everything the game said this session =====\n"
        "11:00:01.000  Ann whispers:\nsecret line\n"
        "11:00:02.000  bad \xff byte\n"
        "11:00:03.000  Bob tells you: hi\n");
    put("logs/2026-09-01/09-00-00.speech.log", "09:00:01.000  private chat\n");
    put("logs/2026-09-01/09-00-00.log", "kept as it is\n");

    auto ms = read_zip(report::build("x"));
    EXPECT_EQ(find(ms, "logs/11-00-00.speech.log")->bytes,
              "===== everything the game said this session =====\n11:00:02.000  bad \xEF\xBF\xBD byte");
    EXPECT_EQ(find(ms, "logs/09-00-00.speech.log")->bytes, "");
    EXPECT_EQ(find(ms, "logs/11-00-00.log")->bytes, "11:00:00.000  [chat]  reply to a whisper sent\n");
    const std::string about = find(ms, "about.txt")->bytes;
    EXPECT_TRUE(text::contains(about, "private lines removed from speech logs: 4\n")) << about;
    EXPECT_TRUE(text::contains(about, "session logs included: 4\n")) << about;
    EXPECT_TRUE(text::contains(console_text(),
                               "[report]  4 private-message line(s) removed before sending — other players' chat is not "
                               "part of a bug report\n"))
        << console_text();
}

TEST_F(Report, NothingRemovedMeansNoLogLine) {
    put("logs/2026-09-02/11-00-00.speech.log", "11:00:01.000  Goblin\n");
    auto ms = read_zip(report::build("x"));
    EXPECT_TRUE(text::contains(find(ms, "about.txt")->bytes, "private lines removed from speech logs: 0\n"));
    EXPECT_FALSE(text::contains(console_text(), "[report]"));
}

}  // namespace
}  // namespace corvel::testing
