// Conventions of the Python binding that the compiler cannot see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvel::testing::layers {
namespace {

namespace fs = std::filesystem;

// A bare release lets the console thread write a line logged inside the call into the middle of the
// script's next print; ScopedRelease (binding.h) delivers that text first.
TEST(BindingConventions, BindingsLetTheInterpreterLockGoOnlyThroughTheCatchUpGuards) {
    const fs::path dir = fs::path(CORVEL_SOURCE_DIR) / "python";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bind_", 0) != 0 || entry.path().extension() != ".cpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            EXPECT_EQ(line.find("gil_scoped_release"), std::string::npos)
                << name << ":" << n << ": use ScopedRelease or release_gil(), not a bare release: " << line;
    }
    EXPECT_GT(files, 20) << "no bind_*.cpp under " << dir;
}

}  // namespace
}  // namespace corvel::testing::layers
