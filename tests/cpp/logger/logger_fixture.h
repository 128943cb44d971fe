#pragma once
// A logger under test: its root log in a fresh temporary folder, a manual clock, the console
// captured, settings written into the process-wide store (restored afterwards) and a recording
// screen-reader library.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "../config/fresh_settings.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/files.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "logger/logger_internal.h"
#include "../speak/fake_speech.h"
#include "../text_lines.h"

namespace corvel::testing {

namespace fs = std::filesystem;

class ConsoleCapture {
public:
    ConsoleCapture() {
        console::flush(5.0);
        console::set_sink([this](const std::string& text) {
            std::lock_guard g(mu_);
            text_ += text;
        });
    }
    ~ConsoleCapture() {
        console::flush(5.0);
        console::set_sink(nullptr);
    }
    std::string text() {
        console::flush(5.0);
        std::lock_guard g(mu_);
        return text_;
    }
    void clear() {
        console::flush(5.0);
        std::lock_guard g(mu_);
        text_.clear();
    }

private:
    std::mutex mu_;
    std::string text_;
};

inline fs::path fresh_temp_dir(const std::string& stem) {
    static std::atomic<int> counter{0};
    fs::path dir = fs::temp_directory_path() /
                   (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_temp_dir("corvel-logger");
        logger::internal::set_log_dir_for_tests(dir_);
        saved_settings_ = config::store().snapshot();
        corvel::testing::fresh_settings();
        logger::internal::set_settings_probe_for_tests([] { return true; });
        speech_ = install_speaking_fake();
        logger::reset();
    }

    void TearDown() override {
        logger::reset();
        config::store().replace(saved_settings_);
        logger::internal::set_settings_probe_for_tests(nullptr);
        speak::set_speech_library_for_tests(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Writes settings and drops the cached profile so the next line reads them.
    void settings(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        for (const auto& [k, v] : pairs) config::set(k, std::string(v));
        logger::reset();
    }

    fs::path log_path() const { return dir_ / "corvel.log"; }
    fs::path old_path() const { return dir_ / "corvel.log.1"; }

    // Root log lines with their time stamps.
    std::vector<std::string> raw_file_lines(const fs::path& p) const {
        auto bytes = files::try_read_bytes(p);
        if (!bytes || bytes->empty()) return {};
        auto lines = text::split(as_text(*bytes), "\n");
        if (lines.empty() || lines.back() != "") {
            ADD_FAILURE() << "the root log must end with a line end";
            return lines;
        }
        lines.pop_back();
        return lines;
    }
    // Root log lines without the "HH:MM:SS.mmm  " prefix.
    std::vector<std::string> file_lines(const fs::path& p) const {
        std::vector<std::string> out;
        for (const auto& line : raw_file_lines(p)) out.push_back(line.size() >= 14 ? line.substr(14) : line);
        return out;
    }
    std::vector<std::string> file_lines() const { return file_lines(log_path()); }

    std::vector<std::string> console_lines() {
        auto lines = text::split(console_.text(), "\n");
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    clock::ScopedManualClock clock_;
    fs::path dir_;
    config::Settings saved_settings_;
    std::shared_ptr<FakeSpeechLibrary> speech_;
    ConsoleCapture console_;
};

}  // namespace corvel::testing
