// The count another process moves on in a small file, as the stand-in maps it: only a regular file
// of this user's of eight bytes or more is taken, and a write by the other side shows at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/standin.h"

namespace fs = std::filesystem;
using corvel::platform::MappedCount;

namespace {

class MappedCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "corvel-count-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file(const std::string& name, std::size_t bytes) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << std::string(bytes, '\0');
        return p;
    }
    static void write_count(const fs::path& p, std::uint64_t v) {
        const int fd = ::open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &v, sizeof v, 0), static_cast<ssize_t>(sizeof v));
        ::close(fd);
    }
    fs::path dir_;
};

TEST_F(MappedCountTest, AWriteOfTheOtherSideShowsAtOnce) {
    const auto p = file("count", 8);
    auto count = MappedCount::open(p.string());
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->value(), 0u);
    write_count(p, 1);
    EXPECT_EQ(count->value(), 1u);
    write_count(p, 0x0102030405060708ull);
    EXPECT_EQ(count->value(), 0x0102030405060708ull);
}

TEST_F(MappedCountTest, OnlyARegularFileOfEightBytesIsTaken) {
    const auto real = file("real", 8);
    fs::create_symlink(real, dir_ / "link");
    fs::create_directory(dir_ / "folder");
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {file("short", 7).string(), "shorter than the count"},
        {(dir_ / "link").string(), "a link, which may lead anywhere"},
        {(dir_ / "folder").string(), "a folder"},
        {(dir_ / "missing").string(), "no such file"},
        {"", "no name"},
    };
    for (const auto& c : cases) EXPECT_EQ(MappedCount::open(c.path), nullptr) << c.why;
    EXPECT_NE(MappedCount::open(real.string()), nullptr);
}

}  // namespace
