// Whole-file reads and atomic replacement (flushed to disk, owner and mode kept, stale temporaries of
// killed writes removed), with Python-shaped OSError texts.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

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

// ---- Durability ------------------------------------------------------------------------------------

struct StatOf {
    bool folder = false;
    ino_t inode = 0;
    off_t size = 0;
};
StatOf stat_of(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return {S_ISDIR(st.st_mode), st.st_ino, st.st_size};
}
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

TEST_F(FilesTest, WriteAtomicFlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
    const fs::path target = dir_ / "map.learn.json";
    put(target, "old");
    struct Flush {
        StatOf what;
        std::string target_then;
    };
    std::vector<Flush> flushes;
    auto seam = detail::sync_hook().install([&](int fd) {
        flushes.push_back({stat_of(fd), read_bytes(target)});
        return 0;
    });
    write_atomic(target, "new bytes");
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_FALSE(flushes[0].what.folder);
    EXPECT_EQ(flushes[0].what.size, 9) << "the whole content is written before the flush";
    EXPECT_EQ(flushes[0].what.inode, inode_of(target)) << "the flushed file is the one that replaced the old";
    EXPECT_EQ(flushes[0].target_then, "old") << "flushed before the rename";
    EXPECT_TRUE(flushes[1].what.folder);
    EXPECT_EQ(flushes[1].what.inode, inode_of(dir_));
    EXPECT_EQ(flushes[1].target_then, "new bytes") << "the folder is flushed after the rename";
}

TEST_F(FilesTest, AFailedFlushKeepsTheOldFileAndLeavesNoTemporary) {
    const fs::path target = dir_ / "prices.json";
    put(target, "old");
    auto seam = detail::sync_hook().install([](int fd) {
        if (stat_of(fd).folder) return 0;
        errno = EIO;
        return -1;
    });
    try {
        write_atomic(target, "new");
        ADD_FAILURE() << "no error";
    } catch (const OSError& e) {
        EXPECT_EQ(e.what(), "[Errno 5] Input/output error: " + quoted(target));
    }
    EXPECT_EQ(read_bytes(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"prices.json"});
}

TEST_F(FilesTest, WriteAtomicKeepsTheOwnerOfTheReplacedFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    const fs::path target = dir_ / "config.ini";
    put(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write_atomic(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A write killed between creating its temporary file and the rename leaves "<name>.tmp.<pid>.<n>"
// behind; the next write into the folder removes such leftovers, and nothing else.
TEST_F(FilesTest, StaleTemporariesOfKilledWritesGoWhenTheFolderIsNextWritten) {
    const std::string me = std::to_string(::getpid());
    const std::string gone = "4194305";  // above the largest pid Linux hands out: never a live process
    const std::string init = "1";        // always alive
    // This process's own leftovers carry numbers its writes never reach, so the write below cannot
    // take one of their names for its own temporary file.
    const std::string far = "900000000";
    const auto two_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    struct Entry {
        std::string name;
        bool old;
        bool stays;
        const char* why;
    } entries[] = {
        {"map.learn.json.tmp." + gone + ".0", false, false, "its writer is gone"},
        {"prices.json.tmp." + gone + ".12", false, false, "another file's leftover in the same folder"},
        {"map.learn.json.tmp." + me + "." + far + "7", false, true, "may be a write of this process in flight"},
        {"map.learn.json.tmp." + me + "." + far + "8", true, false, "no write takes a minute"},
        {"x.json.tmp." + init + ".3", false, true, "its writer is alive"},
        {"y.json.tmp." + init + ".4", true, false, "alive, but a minute old"},
        {"map.learn.json.tmp", true, true, "not our naming"},
        {"notes.tmp.5", true, true, "not our naming"},
        {"a.tmp.x.1", true, true, "not our naming"},
        {"b.tmp..1", true, true, "not our naming"},
        {"c.tmp." + gone + ".1.part", true, true, "not our naming"},
        {".tmp." + gone + ".1", true, true, "no base name"},
    };
    for (const auto& e : entries) {
        put(dir_ / e.name, "leftover");
        if (e.old) fs::last_write_time(dir_ / e.name, two_minutes_ago);
    }
    fs::create_directory(dir_ / ("d.tmp." + gone + ".1"));
    fs::create_symlink(dir_ / "notes.tmp.5", dir_ / ("e.tmp." + gone + ".2"));

    write_atomic(dir_ / "map.learn.json", "x");

    for (const auto& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), e.stays) << e.name << ": " << e.why;
    EXPECT_TRUE(fs::is_directory(dir_ / ("d.tmp." + gone + ".1"))) << "folders are never ours";
    EXPECT_TRUE(fs::is_symlink(dir_ / ("e.tmp." + gone + ".2"))) << "links are never ours";
    EXPECT_EQ(read_bytes(dir_ / "map.learn.json"), "x");
}

TEST_F(FilesTest, ExistsNoexcept) {
    put(dir_ / "f", "1");
    EXPECT_TRUE(exists_noexcept(dir_ / "f"));
    EXPECT_TRUE(exists_noexcept(dir_));
    EXPECT_FALSE(exists_noexcept(dir_ / "g"));
    EXPECT_FALSE(exists_noexcept(dir_ / "f" / "under-a-file"));  // ENOTDIR counts as absent
}

TEST_F(FilesTest, KeepBrokenNumbersEachCopyAndNeverWritesOverAnOlderOne) {
    const fs::path file = dir_ / "Marsh.hotspots.json";
    for (const char* damage : {"first", "second", "third"}) {
        put(file, damage);
        keep_broken(file);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Marsh.hotspots.json.broken", "Marsh.hotspots.json.broken.2",
                                                 "Marsh.hotspots.json.broken.3"}));
    EXPECT_EQ(read_bytes(dir_ / "Marsh.hotspots.json.broken"), "first");
    EXPECT_EQ(read_bytes(dir_ / "Marsh.hotspots.json.broken.3"), "third");
    put(file, "fourth");
    EXPECT_EQ(keep_broken(file), dir_ / "Marsh.hotspots.json.broken.4");
}

TEST_F(FilesTest, KeepBrokenOfAFileThatIsNotThereFailsAndMovesNothing) {
    put(dir_ / "x.broken", "older");
    EXPECT_THROW(keep_broken(dir_ / "x"), OSError);
    EXPECT_EQ(names(), std::vector<std::string>{"x.broken"});
}

}  // namespace
}  // namespace corvel::files
