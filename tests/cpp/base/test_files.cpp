// Whole-file reads and atomic replacement, with Python-shaped OSError texts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/files.h"

namespace corvel::files {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "corvel-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

    fs::path dir_;
};

TEST_F(FilesTest, ReadBytesReturnsExactBytes) {
    std::string data("a\0b\r\n\xff", 6);
    data += std::string(200000, 'x');  // larger than one read chunk
    put(dir_ / "blob.bin", data);
    EXPECT_EQ(read_bytes(dir_ / "blob.bin"), data);
    put(dir_ / "empty", "");
    EXPECT_EQ(read_bytes(dir_ / "empty"), "");
    EXPECT_EQ(try_read_bytes(dir_ / "empty"), std::optional<std::string>(""));
}

TEST_F(FilesTest, ReadErrorsReadLikePythonOSError) {
    const fs::path missing = dir_ / "nope.json";
    try {
        read_bytes(missing);
        ADD_FAILURE() << "no error";
    } catch (const OSError& e) {
        EXPECT_EQ(e.kind(), "OSError");
        EXPECT_EQ(e.what(), "[Errno 2] No such file or directory: " + quoted(missing));
    }
    try {
        read_bytes(dir_);
        ADD_FAILURE() << "no error";
    } catch (const OSError& e) {
        EXPECT_EQ(e.what(), "[Errno 21] Is a directory: " + quoted(dir_));
    }
    EXPECT_EQ(try_read_bytes(missing), std::nullopt);
    EXPECT_EQ(try_read_bytes(dir_), std::nullopt);
}

TEST_F(FilesTest, WriteAtomicCreatesAndReplacesLeavingNoTemporary) {
    const fs::path target = dir_ / "map.learn.json";
    write_atomic(target, "first");
    EXPECT_EQ(read_bytes(target), "first");
    write_atomic(target, std::string("sec\0ond", 7));
    EXPECT_EQ(read_bytes(target), std::string("sec\0ond", 7));
    write_atomic(target, "");
    EXPECT_EQ(read_bytes(target), "");
    EXPECT_EQ(names(), std::vector<std::string>{"map.learn.json"});
}

TEST_F(FilesTest, WriteAtomicKeepsThePermissionsOfTheReplacedFile) {
    const fs::path target = dir_ / "prices.json";
    put(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write_atomic(target, "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FilesTest, WriteAtomicIntoMissingFolderFailsCleanly) {
    const fs::path target = dir_ / "no" / "such" / "file.json";
    try {
        write_atomic(target, "x");
        ADD_FAILURE() << "no error";
    } catch (const OSError& e) {
        EXPECT_EQ(e.what(), "[Errno 2] No such file or directory: " + quoted(target));
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(FilesTest, FailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
    const fs::path target = dir_ / "occupied";
    fs::create_directory(target);
    put(target / "inside", "keep");
    EXPECT_THROW(write_atomic(target, "data"), OSError);
    EXPECT_EQ(names(), std::vector<std::string>{"occupied"});
    EXPECT_EQ(read_bytes(target / "inside"), "keep");
}

TEST_F(FilesTest, ConcurrentWritersEachReplaceWholly) {
    const fs::path target = dir_ / "shared.json";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) write_atomic(target, std::string(1000 + t, static_cast<char>('a' + t)));
        });
    for (auto& w : writers) w.join();
    const std::string last = read_bytes(target);
    ASSERT_GE(last.size(), 1000u);
    const int t = static_cast<int>(last.size()) - 1000;
    EXPECT_EQ(last, std::string(1000 + t, static_cast<char>('a' + t)));
    EXPECT_EQ(names(), std::vector<std::string>{"shared.json"});
}

TEST_F(FilesTest, ExistsNoexcept) {
    put(dir_ / "f", "1");
    EXPECT_TRUE(exists_noexcept(dir_ / "f"));
    EXPECT_TRUE(exists_noexcept(dir_));
    EXPECT_FALSE(exists_noexcept(dir_ / "g"));
    EXPECT_FALSE(exists_noexcept(dir_ / "f" / "under-a-file"));  // ENOTDIR counts as absent
}

}  // namespace
}  // namespace corvel::files
