// Quiet background errors once the logger has loaded: an INFO line under the step's tag, at most once
// per tag and step a minute, and ScriptExit still passing.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/quiet.h"
#include "logger_fixture.h"

namespace corvel::testing {
namespace {

class QuietSink : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        logger::install_hooks();
    }
    void TearDown() override {
        quiet_error_sink().set({});  // the console fallback, as before the logger loaded
        LoggerTest::TearDown();
    }
    int count(const std::string& line) {
        const auto lines = console_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(QuietSink, LogsOncePerTagAndStepAMinute) {
    const auto fail = [] { throw KeyError("hp"); };
    EXPECT_FALSE(quietly("nav", "sink test step", fail));
    EXPECT_FALSE(quietly("nav", "sink test step", fail));  // within the minute: dropped
    EXPECT_FALSE(quietly("bag", "sink test step", fail));  // another tag has its own minute
    EXPECT_EQ(count("[nav]  sink test step failed: KeyError('hp')"), 1);
    EXPECT_EQ(count("[bag]  sink test step failed: KeyError('hp')"), 1);
    clock_->advance(60.0);
    EXPECT_FALSE(quietly("nav", "sink test step", fail));
    EXPECT_EQ(count("[nav]  sink test step failed: KeyError('hp')"), 2);
    const auto lines = file_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[nav]  sink test step failed: KeyError('hp')"), lines.end())
        << "the line reaches the root log too";
}

TEST_F(QuietSink, ScriptExitPassesAndSuccessSaysNothing) {
    EXPECT_THROW(quietly("nav", "sink exit step", [] { throw ScriptExit{"Script aborted by user.", 1}; }), ScriptExit);
    EXPECT_TRUE(quietly("nav", "sink exit step", [] {}));
    EXPECT_TRUE(console_lines().empty());
}

}  // namespace
}  // namespace corvel::testing
