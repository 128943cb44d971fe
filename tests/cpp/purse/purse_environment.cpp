// Every test of this binary that makes the purse hear a price starts its writer thread, which lives
// on for the process: it writes to a folder of this run and saves at once, never to the root folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "purse/purse.h"

namespace corvel::testing {

namespace {

class PurseFileOfThisRun : public ::testing::Environment {
public:
    void SetUp() override {
        // Never destroyed: the writer thread may still ask for the file while the process exits.
        static const std::filesystem::path& file = *new std::filesystem::path(
            std::filesystem::temp_directory_path() / ("corvel-purse-" + std::to_string(::getpid())) / "shop_prices.json");
        purse::detail::price_file_hook().set([] { return file; });
        purse::detail::gather_hook().set([] {});
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(purse::detail::price_file_hook()().parent_path(), ec);
    }
};

[[maybe_unused]] ::testing::Environment* const kPurseFile = ::testing::AddGlobalTestEnvironment(new PurseFileOfThisRun);

}  // namespace

}  // namespace corvel::testing
