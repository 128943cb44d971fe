#pragma once
// Process supervision under test: a scripted desktop (FakePlatform), a manual clock that the
// module's waits move, settings in the process-wide store, the root log and speech captured, and the
// module's values back at "never" for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"
#include "agentlink/link_internal.h"
#include "combat/flags.h"
#include "earcons/earcons.h"
#include "process/log_lines.h"
#include "process/process.h"
#include "process_answers.h"
#include "speech/dispatch.h"

namespace corvel::testing {

class ProcessTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        seams_.install(process::wait_hook(), [this](double s) {
            waited_ += s;
            clock_->advance(s);
        });
        seams_.install(earcons::alarm_beep_hook(), [this] { ++beeps_; });
        process::SilenceWatchState none;
        process::clear_network_hold(none);
    }
    void TearDown() override {
        // A screen-reader ladder this test started ends on the test's own clock and seams: left to
        // run on, it would speak and stamp the reader's answers inside the next test.
        process::stop_reader_watch();
        for (int i = 0; i < 500 && process::reader_ladder_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(process::reader_ladder_running()) << "a screen-reader ladder outlived its test";
        // ...and so would a recovery's line still on its way to the reader (a reader that refuses it
        // stamps the next test's answers).
        auto& lines = process::log_lines::lines_on_their_own_threads();
        for (int i = 0; i < 500 && lines.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(lines.load(), 0) << "a recovery's spoken line outlived its test";
        seams_.restore_all();
        LoggerTest::TearDown();
    }
    // Whether some root log line contains `part`.
    bool logged(const std::string& part) const {
        const auto lines = file_lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    int count_logged(const std::string& part) const {
        const auto lines = file_lines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::vector<std::string> heard() const { return speech_->spoken(); }
    // What was heard once at least `n` texts were (real time, bounded): a line handed to the reader on
    // a thread of its own reaches it a moment after the call that said it.
    std::vector<std::string> heard_soon(std::size_t n) const {
        for (int i = 0; i < 500 && speech_->spoken().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return heard();
    }

    FakePlatformScope os;
    ProcessAnswers answers_;  // before seams_: outlives every seam over it
    Seams seams_;
    double waited_ = 0.0;
    int beeps_ = 0;
};

}  // namespace corvel::testing
