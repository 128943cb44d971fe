// Process supervision as the modules below it see it once it has loaded.
#include <gtest/gtest.h>

#include "../platform/fake_platform.h"
#include "navigation/hooks.h"
#include "process/process.h"

namespace corvel::testing {
namespace {

class ProcessWiring : public ::testing::Test {
protected:
    void SetUp() override { process::install_hooks(); }
    void TearDown() override {
        navigation::game_process_alive_hook().set({});  // nothing else installs it in this binary
    }
    FakePlatformScope os;
};

TEST_F(ProcessWiring, NavigationAsksTheProcessCheck) {
    EXPECT_FALSE(navigation::game_process_alive_hook()()) << "no game window on the desktop";
    os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_TRUE(navigation::game_process_alive_hook()());
    auto gone = process::game_process_alive_hook().install([] { return false; });
    EXPECT_FALSE(navigation::game_process_alive_hook()()) << "a test's seam at the provider reaches navigation";
}

}  // namespace
}  // namespace corvel::testing
