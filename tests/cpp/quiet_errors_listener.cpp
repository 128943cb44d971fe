// Every C++ test starts with each quiet-error step due again: the once-a-minute throttle keys on the
// clock, and a test's manual clock starts at the same time in every test and every repeat, so a line
// reported by an earlier test (or the same test in the previous repeat) would otherwise swallow it.
#include <gtest/gtest.h>

#include "base/quiet.h"

namespace {

class ForgetQuietErrors : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { corvel::detail::forget_quiet_errors(); }
};

[[maybe_unused]] const bool kForgetQuietErrors = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetQuietErrors);
    return true;
}();

}  // namespace
