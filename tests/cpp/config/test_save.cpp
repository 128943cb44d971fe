// Writing single keys back into settings files: the text edit, its line-end rules, and the refusals
// that keep every written file loadable.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "base/errors.h"
#include "config/config.h"
#include "temp_dir.h"

namespace corvel::config {
namespace {

class SaveTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    Store store{dir / "config.ini", dir.path()};
};

struct EditCase {
    const char* name;
    const char* before;
    const char* key;
    Value value;
    const char* section;
    bool written;
    const char* after;  // the file's bytes afterwards
};

// Expected bytes are those of the same edit done by the Python original (plus the ":" mend).
const EditCase kEdits[] = {
    {"indent stays, blanks and remark go", "[a]\n  k = 5 ; note\nj=1\n", "k", Value(int64_t(7)), "a", true,
     "[a]\r\n  k=7\r\nj=1\r\n"},
    {"section and key ignore letter case", "[Combat]\nK = 1\n", "k", Value(int64_t(2)), "combat", true,
     "[Combat]\r\nk=2\r\n"},
    {"append after the last non-blank line", "[a]\nx=1\n# tail comment\n\n\n[b]\ny=2\n", "k", Value("v"), "a", true,
     "[a]\r\nx=1\r\n# tail comment\r\nk=v\r\n\r\n\r\n[b]\r\ny=2\r\n"},
    {"only blank lines: directly above the next header", "[a]\n\n\n[b]\ny=2\n", "k", Value("v"), "a", true,
     "[a]\r\n\r\n\r\nk=v\r\n[b]\r\ny=2\r\n"},
    {"header as the last line without line end", "[z]\nq=1\n[a]", "k", Value("v"), "a", true,
     "[z]\r\nq=1\r\n[a]\r\nk=v"},
    {"last line without line end stays so", "[a]\nx=1", "k", Value("v"), "a", true, "[a]\r\nx=1\r\nk=v"},
    {"header with a remark is not found", "[a] ; remark\nk=1\n", "k", Value(int64_t(2)), "a", false,
     "[a] ; remark\nk=1\n"},
    {"key of another section is appended here", "[a]\nk=1\n[b]\nx=1\n", "k", Value(int64_t(2)), "b", true,
     "[a]\r\nk=1\r\n[b]\r\nx=1\r\nk=2\r\n"},
    {"backslashes verbatim", "[a]\npath=old\n", "path", Value("C:\\Games\\Vell\\orrin.exe"), "a", true,
     "[a]\r\npath=C:\\Games\\Vell\\orrin.exe\r\n"},
    {"every line end becomes CR LF", "[a]\r\nx=1\ry=2\n\n[b]\ny=2\n", "y", Value(int64_t(3)), "b", true,
     "[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\ny=3\r\n"},
    {"byte-order mark hides the first header", "\xef\xbb\xbf[a]\nk=1\n", "k", Value(int64_t(2)), "a", false,
     "\xef\xbb\xbf[a]\nk=1\n"},
    {"byte-order mark is written back", "\xef\xbb\xbf[a]\nk=1\n[b]\nk=1\n", "k", Value(int64_t(2)), "b", true,
     "\xef\xbb\xbf[a]\r\nk=1\r\n[b]\r\nk=2\r\n"},
    {"a colon line is the same key", "[a]\nk : 5\n", "k", Value(int64_t(7)), "a", true, "[a]\r\nk=7\r\n"},
    {"longer keys and comments do not match", "[a]\nkk=1\n# k=3\n", "k", Value(int64_t(2)), "a", true,
     "[a]\r\nkk=1\r\n# k=3\r\nk=2\r\n"},
    {"blank lines under the header stay", "[a]\n\n  k=1\n", "k", Value(int64_t(2)), "a", true, "[a]\r\n\r\n  k=2\r\n"},
    {"first matching section only", "[a]\nk=1\n[a2]\n[A]\nk=3\n", "k", Value(int64_t(2)), "a", true,
     "[a]\r\nk=2\r\n[a2]\r\n[A]\r\nk=3\r\n"},
    {"pattern characters in the section name", "[a.b (x)]\nk=1\n", "k", Value(int64_t(2)), "a.b (x)", true,
     "[a.b (x)]\r\nk=2\r\n"},
    {"text forms of values", "[combat]\n", "startup_f1_options_checked", Value(true), "combat", true,
     "[combat]\r\n\r\nstartup_f1_options_checked=True"},
    {"missing section", "[a]\nk=1\n", "k", Value(int64_t(2)), "b", false, "[a]\nk=1\n"},
};

TEST_F(SaveTest, EditsOneLineAndKeepsTheRest) {
    for (const auto& c : kEdits) {
        SCOPED_TRACE(c.name);
        auto file = dir.write("profile.ini", c.before);
        EXPECT_EQ(store.save_key(c.key, c.value, c.section, file), c.written);
        EXPECT_EQ(testing::TempDir::read(file), c.after);
    }
}

TEST_F(SaveTest, GlobalWriteUpdatesTheLiveMapProfileWriteDoesNot) {
    dir.write("config.ini", "[restock]\nskip_startup_restock = true\n");
    store.load();
    ASSERT_TRUE(store.save_key("Skip_Startup_Restock", "false", "restock"));
    EXPECT_EQ(store.get("skip_startup_restock"), "false");
    EXPECT_EQ(testing::TempDir::read(dir / "config.ini"), "[restock]\r\nSkip_Startup_Restock=false\r\n");
    store.load();
    EXPECT_EQ(store.get("skip_startup_restock"), "false");  // the file reads back

    // A profile write, even of the global file by its path, leaves the live map alone.
    ASSERT_TRUE(store.save_key("skip_startup_restock", "maybe", "restock", dir / "config.ini"));
    EXPECT_EQ(store.get("skip_startup_restock"), "false");
}

TEST_F(SaveTest, KeyInTwoSectionsLoadsTheLaterOne) {
    dir.write("config.ini", "[a]\nk=1\n[b]\nx=1\n");
    ASSERT_TRUE(store.save_key("k", int64_t(2), "b"));
    store.load();
    EXPECT_EQ(store.get("k"), "2");
    ASSERT_TRUE(store.save_key("k", int64_t(3), "a"));
    store.load();
    EXPECT_EQ(store.get("k"), "2");  // [b] still comes later
}

TEST_F(SaveTest, MissingFileIsFalseAndCreatesNothing) {
    EXPECT_FALSE(store.save_key("k", "v", "a", dir / "nope.ini"));
    EXPECT_FALSE(store.save_key("k", "v", "a"));  // no config.ini either
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(store.get("k"), std::nullopt);
}

TEST_F(SaveTest, LineBreaksInKeyOrValueAreRefusedWithoutWriting) {
    auto file = dir.write("config.ini", "[a]\nk=1\n");
    for (const char* bad : {"x\ny", "x\ry", "x\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(store.save_key("k", std::string(bad), "a"), ValueError);
        EXPECT_THROW(store.save_key(bad, "v", "a"), ValueError);
    }
    EXPECT_EQ(testing::TempDir::read(file), "[a]\nk=1\n");
    EXPECT_EQ(store.get("k"), std::nullopt);
}

TEST_F(SaveTest, KeysThatWouldReadBackAsAnotherKeyAreRefused) {
    auto file = dir.write("config.ini", "[a]\nk=1\n");
    for (const char* bad : {"", "  ", " k", "k ", "a=b", "a:b", "#k", ";k", "[k]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(store.save_key(bad, "v", "a"), ValueError);
    }
    EXPECT_EQ(testing::TempDir::read(file), "[a]\nk=1\n");
}

TEST_F(SaveTest, EveryWrittenFileLoads) {
    // Before the colon rule, appending "k=" under "k: 1" made a file the reader rejects.
    dir.write("config.ini", "[a]\nk: 1\nj = 2\n[b]\nk2=1\n");
    ASSERT_TRUE(store.save_key("k", "x", "a"));
    ASSERT_TRUE(store.save_key("J", "y", "a"));
    ASSERT_TRUE(store.save_key("new key", "z", "b"));
    Settings got = store.load();
    EXPECT_EQ(got.items(), (std::vector<Settings::Item>{{"k", "x"}, {"j", "y"}, {"k2", "1"}, {"new key", "z"}}));
}

TEST_F(SaveTest, NotUtf8FailsWithTheDecodingErrorAndLeavesTheFile) {
    auto file = dir.write("config.ini", "[a]\nk=\xff\n");
    EXPECT_THROW(store.save_key("k", "v", "a"), UnicodeDecodeError);
    EXPECT_EQ(testing::TempDir::read(file), "[a]\nk=\xff\n");
}

TEST_F(SaveTest, WritesByReplacingTheFile) {
    auto file = dir.write("config.ini", "[a]\nk=1\n");
    auto link = dir / "linked.ini";
    std::filesystem::create_symlink(file, link);
    ASSERT_TRUE(store.save_key("k", "2", "a", link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));  // the link still points at the edited file
    EXPECT_EQ(testing::TempDir::read(file), "[a]\r\nk=2\r\n");
    // No temporary file is left behind.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(SaveTest, AFailedWriteIsFalseAndChangesNothing) {
    // The temporary file's longer name cannot be created next to a file whose name is at the limit.
    const std::string name(250, 'c');
    auto file = dir.write(name, "[a]\nk=1\n");
    store.load();
    EXPECT_FALSE(store.save_key("k", "2", "a", file));
    EXPECT_EQ(testing::TempDir::read(file), "[a]\nk=1\n");
}

// ---- Files the process may not write --------------------------------------------------------------

constexpr uid_t kNobody = 65534;

// The answer of `fn` (0..255) given by a process without privileges: root may write any file, so a
// refusal could never show under root. Under root `fn` runs in a child that has become "nobody";
// otherwise in this process. -1 when the child could not give up root, -2 when `fn` threw.
int as_unprivileged(const std::function<int()>& fn) {
    if (::geteuid() != 0) return fn();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(254);
        int code = 255;
        try {
            code = fn();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    const int code = WEXITSTATUS(status);
    return code == 254 ? -1 : code == 255 ? -2 : code;
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

TEST_F(SaveTest, AFileThisProcessMayNotWriteIsRefusedAndLeftAlone) {
    // The folder allows the rename that replaces the file; only the file's own permission says no.
    fs::permissions(dir.path(), fs::perms::all);
    auto read_only = dir.write("read-only.ini", "[a]\nk=1\n");
    auto writable = dir.write("writable.ini", "[a]\nk=1\n");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(read_only.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(writable.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct stat before = stat_of(read_only);

    const int saved = as_unprivileged([&] {
        Store s{dir / "config.ini", dir.path()};
        return (s.save_key("k", "2", "a", read_only) ? 1 : 0) | (s.save_key("k", "2", "a", writable) ? 2 : 0);
    });
    if (saved == -1) GTEST_SKIP() << "root could not become an unprivileged user";
    ASSERT_GE(saved, 0) << "the save threw";
    EXPECT_EQ(saved & 1, 0) << "a read-only file is not replaced";
    EXPECT_EQ(saved & 2, 2) << "the same process may write a writable file in that folder";
    EXPECT_EQ(testing::TempDir::read(read_only), "[a]\nk=1\n");
    const struct stat after = stat_of(read_only);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the very same file, not a replacement";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(testing::TempDir::read(writable), "[a]\r\nk=2\r\n");
}

TEST_F(SaveTest, AnEditKeepsTheFilesOwnerAndMode) {
    auto file = dir.write("config.ini", "[a]\nk=1\n");
    const bool root = ::geteuid() == 0;  // only root can edit a file that another user owns
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const struct stat before = stat_of(file);
    ASSERT_TRUE(store.save_key("k", "2", "a"));
    EXPECT_EQ(testing::TempDir::read(file), "[a]\r\nk=2\r\n");
    const struct stat after = stat_of(file);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_EQ(after.st_uid, kNobody);
    }
}

TEST_F(SaveTest, ReadFileFlattensAProfileAndNeverFails) {
    auto good = dir.write("p.ini", "[DEFAULT]\nd = 0\n[x]\nK = 1\n[y]\nk = 2\n");
    EXPECT_EQ(read_file(good).items(), (std::vector<Settings::Item>{{"k", "2"}, {"d", "0"}}));
    EXPECT_TRUE(read_file(dir.write("dup.ini", "[x]\nk=1\nk=2\n")).empty());
    EXPECT_TRUE(read_file(dir.write("bom.ini", "\xef\xbb\xbf[x]\nk=1\n")).empty());
    EXPECT_TRUE(read_file(dir.write("bytes.ini", "[x]\nk=\xfe\n")).empty());
    EXPECT_TRUE(read_file(dir / "missing.ini").empty());
    EXPECT_TRUE(store.snapshot().empty());  // the live settings are not touched
}

}  // namespace
}  // namespace corvel::config
