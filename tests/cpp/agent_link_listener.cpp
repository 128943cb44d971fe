// Every C++ test starts without an agent link running. A test that started the link (or a code path
// that attaches on its own) and did not stop it leaves its push reader reconnecting in the background:
// its "not answering" line lands in the next test's console, and its lost connections make the next
// test's silences look like an outage.
#include <gtest/gtest.h>

#include "agentlink/agentlink.h"

namespace {

class StopLeftoverLink : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (corvel::agentlink::running()) corvel::agentlink::stop();
    }
};

[[maybe_unused]] const bool kStopLeftoverLink = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StopLeftoverLink);
    return true;
}();

}  // namespace
