// Every C++ test run checks the lock order: a lock taken out of order in any test, on any thread,
// ends the run with a message naming both locks. Tests of the check itself switch to raise mode.
#include <gtest/gtest.h>

#include "base/lock_order.h"

namespace {

class LockOrderChecked : public ::testing::Environment {
public:
    void SetUp() override { corvel::lock_order::set_mode(corvel::lock_order::Mode::abort); }
};

[[maybe_unused]] ::testing::Environment* const kLockOrder = ::testing::AddGlobalTestEnvironment(new LockOrderChecked);

}  // namespace
