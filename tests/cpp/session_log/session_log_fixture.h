#pragma once
// A session log under test: the "logs" folder and the root log in a fresh temporary folder, and the
// console routed the way the binding routes it -- through an installed console tee that stands in for
// the host's standard output (its forwarded text is kept as the "console").
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../config/fresh_settings.h"
#include "base/console.h"
#include "base/files.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "logger/logger_internal.h"
#include "session_log/console_tee.h"
#include "session_log/session_log.h"
#include "../text_lines.h"

namespace corvel::testing {

namespace fs = std::filesystem;

// What reached the host's console through the tees.
struct HostConsole {
    std::mutex m;
    std::string text;

    void add(std::string_view s) {
        std::lock_guard g(m);
        text.append(s);
    }
    std::string get() {
        console::flush(5.0);
        std::lock_guard g(m);
        return text;
    }
};

inline HostConsole& host_console() {
    static HostConsole& c = *new HostConsole;
    return c;
}

// The process's two installed tees (installed by the first begin, kept for the process, as in the host).
inline std::shared_ptr<session_log::ConsoleTee>& installed_stdout_tee() {
    static auto& t = *new std::shared_ptr<session_log::ConsoleTee>(
        std::make_shared<session_log::ConsoleTee>([](std::string_view s) { host_console().add(s); }));
    return t;
}
inline std::shared_ptr<session_log::ConsoleTee>& installed_stderr_tee() {
    static auto& t = *new std::shared_ptr<session_log::ConsoleTee>(
        std::make_shared<session_log::ConsoleTee>([](std::string_view s) { host_console().add(s); }));
    return t;
}

inline fs::path make_temp_dir(const std::string& stem) {
    static std::atomic<int> counter{0};
    fs::path dir = fs::temp_directory_path() /
                   (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Physical lines of a file, split at the platform's line end (the last, empty piece after a final
// line end dropped).
inline std::vector<std::string> lines_of(const fs::path& p) {
    auto bytes = files::try_read_bytes(p);
    if (!bytes || bytes->empty()) return {};
    auto lines = text::split(as_text(*bytes), "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Body lines without their "HH:MM:SS.mmm  " stamps (lines without one are kept whole).
inline std::vector<std::string> unstamped(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        bool stamped = l.size() >= 14 && l[2] == ':' && l[5] == ':' && l[8] == '.' && l.substr(12, 2) == "  ";
        out.push_back(stamped ? l.substr(14) : l);
    }
    return out;
}

class SessionLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("corvel-session");
        session_log::detail::set_logs_dir_for_tests(dir_ / "logs");
        logger::internal::set_log_dir_for_tests(dir_);
        saved_settings_ = config::store().snapshot();
        corvel::testing::fresh_settings();
        logger::internal::set_settings_probe_for_tests([] { return true; });
        session_log::set_tee_installer([] {
            return std::vector<std::shared_ptr<session_log::ConsoleTee>>{installed_stdout_tee(),
                                                                        installed_stderr_tee()};
        });
        console::flush(5.0);
        // The host's standard output is the installed tee, as in the binding.
        console::set_sink([](const std::string& s) { installed_stdout_tee()->write(s); });
        logger::reset();
    }

    void TearDown() override {
        session_log::end();
        console::flush(5.0);
        console::set_sink(nullptr);
        logger::reset();
        config::store().replace(saved_settings_);
        logger::internal::set_settings_probe_for_tests(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path logs() const { return dir_ / "logs"; }

    fs::path dir_;
    config::Settings saved_settings_;
};

}  // namespace corvel::testing
