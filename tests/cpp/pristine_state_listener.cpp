// Every C++ test starts with the engine as a fresh process has it: every module's run reset and test
// reset (base/state_resets.h), lowest layer first. Among them: no agent link left running by an
// earlier test (its push reader would reconnect under this one), every quiet-error step due again
// (the throttle keys on the clock, and a manual clock starts at the same time in every test and
// repeat), every learned table and cache forgotten. A fixture resets nothing of its own.
#include <gtest/gtest.h>

#include "base/state_resets.h"

namespace {

class FreshState : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { corvel::state_resets::test_all(); }
};

[[maybe_unused]] const bool kFreshState = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return true;
}();

}  // namespace
