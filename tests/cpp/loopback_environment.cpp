// No C++ test reaches past this computer: the engine's internet probe points at a listener of the
// test binary's own, which accepts and closes every connection (this computer reads as online).
#include <gtest/gtest.h>

#include <memory>

#include "closing_listener.h"
#include "process/process.h"

namespace {

class LoopbackInternet : public ::testing::Environment {
public:
    void SetUp() override {
        listener_ = std::make_unique<corvel::testing::ClosingListener>();
        ASSERT_NE(listener_->port(), 0) << "no loopback listener could be made";
        corvel::process::set_net_probes({{"127.0.0.1", listener_->port()}});
        corvel::process::reset_net_cache();
    }
    void TearDown() override { listener_.reset(); }

private:
    std::unique_ptr<corvel::testing::ClosingListener> listener_;
};

[[maybe_unused]] ::testing::Environment* const kLoopbackInternet =
    ::testing::AddGlobalTestEnvironment(new LoopbackInternet);

}  // namespace
