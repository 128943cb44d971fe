// The root search over real folder trees, one step at a time, and the build version.
#include <gtest/gtest.h>

#include "base/regex.h"
#include "root/root.h"
#include "temp_dir.h"
#include "version/version.h"

namespace corvel::root {
namespace {

// A tree with a marked root, a package folder somewhere, and a neutral place to stand in.
class RootSearch : public ::testing::Test {
protected:
    void mark(const fs::path& folder) const { dir.write(fs::relative(folder, dir.path()) / MARKER, "[a]\n"); }

    // Inputs where no step finds anything unless a test adds a marker.
    DetectInputs unmarked() const {
        DetectInputs in;
        in.module_path = dir.mkdir("pkgparent/corvel") / "_root";
        in.cwd = dir.mkdir("neutral");
        return in;
    }

    testing::TempDir dir;
};

TEST_F(RootSearch, MarkerTestCountsAnyEntryAndNeverThrows) {
    EXPECT_FALSE(has_marker(dir.path()));
    dir.mkdir("d/config.ini");
    EXPECT_TRUE(has_marker(dir / "d"));  // an entry of any kind
    dir.write("f/config.ini", "");
    EXPECT_TRUE(has_marker(dir / "f"));
    EXPECT_FALSE(has_marker(dir / "missing/deeper"));
    EXPECT_FALSE(has_marker(fs::path(std::string("bad\0path", 8))));
}

TEST_F(RootSearch, EnvironmentVariableWinsAndIsCanonical) {
    auto root = dir.mkdir("real/root");
    mark(root);
    auto in = unmarked();
    mark(in.module_path.parent_path().parent_path());  // the package location would also match
    in.env_root = root.string();
    EXPECT_EQ(detect(in), root);

    // Relative to the working directory, through "..": still the canonical folder.
    in.cwd = dir.mkdir("real/other");
    in.env_root = "../root/.";
    EXPECT_EQ(detect(in), root);
}

TEST_F(RootSearch, EnvironmentVariableThroughASymbolicLinkIsFollowed) {
    auto root = dir.mkdir("real/root");
    mark(root);
    auto in = unmarked();
    std::error_code ec;
    fs::create_directory_symlink(root, dir / "link", ec);
#ifdef _WIN32
    // Windows makes links only with a privilege (or in developer mode), Wine not at all.
    if (ec) GTEST_SKIP() << "this Windows account cannot make a symbolic link: " << ec.message();
#endif
    ASSERT_FALSE(ec) << ec.message();
    in.env_root = (dir / "link").string();
    EXPECT_EQ(detect(in), root);
}

TEST_F(RootSearch, EmptyOrUnmarkedVariableIsIgnored) {
    auto in = unmarked();
    auto package_parent = in.module_path.parent_path().parent_path();
    mark(package_parent);
    for (std::optional<std::string> env : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>(dir.mkdir("nomarker").string())}) {
        in.env_root = env;
        EXPECT_EQ(detect(in), package_parent);
    }
}

TEST_F(RootSearch, PackageLocationPrefersTheParentFolder) {
    auto in = unmarked();
    auto package_folder = in.module_path.parent_path();
    auto package_parent = package_folder.parent_path();
    mark(package_folder);
    EXPECT_EQ(detect(in), package_folder);
    mark(package_parent);
    EXPECT_EQ(detect(in), package_parent);

    // The packaged layout: the module file lies in the root, its module path does not exist.
    DetectInputs packaged = unmarked();
    auto root = dir.mkdir("installed");
    mark(root);
    packaged.module_path = root / "corvel" / "_root";
    EXPECT_EQ(detect(packaged), root);
}

TEST_F(RootSearch, ScriptInTheScriptsFolderFindsTheRoot) {
    auto root = dir.mkdir("bot");
    mark(root);
    dir.write("bot/scripts/farm.py", "");
    auto in = unmarked();
    in.argv0 = (root / "scripts" / "farm.py").string();
    EXPECT_EQ(detect(in), root);

    // A relative script path is taken from the working directory.
    in.cwd = root / "scripts";
    in.argv0 = "farm.py";
    EXPECT_EQ(detect(in), root);
}

TEST_F(RootSearch, WorkingDirectoryWalkTestsEightFolders) {
    auto root = dir.mkdir("top");
    mark(root);
    fs::path deep = root;
    for (int i = 1; i <= 8; ++i) {
        deep /= "d" + std::to_string(i);
        fs::create_directory(deep);
        auto in = unmarked();
        in.cwd = deep;
        const auto fallback = in.module_path.parent_path().parent_path();
        SCOPED_TRACE(i);
        EXPECT_EQ(detect(in), i <= 7 ? root : fallback);  // 7 below is the 8th folder tested
    }
}

TEST_F(RootSearch, EmptyScriptArgumentLeavesOnlyTheWorkingDirectory) {
    // Taken as a path, "" would name the working directory and its parent would start a walk one
    // folder higher; 8 folders below the root that would wrongly reach it.
    auto root = dir.mkdir("bot");
    mark(root);
    auto in = unmarked();
    in.argv0 = "";
    in.cwd = dir.mkdir("bot/1/2/3/4/5/6/7/8");
    EXPECT_EQ(detect(in), in.module_path.parent_path().parent_path());
}

TEST_F(RootSearch, WalkStopsAtTheFileSystemRoot) {
    EXPECT_EQ(walk_up("/"), std::nullopt);  // tests "/" once, then stops
    auto in = unmarked();
    in.cwd = "/";
    in.argv0 = "/x.py";
    EXPECT_EQ(detect(in), in.module_path.parent_path().parent_path());
}

TEST_F(RootSearch, NoMarkerAnywhereGivesThePackageParent) {
    auto in = unmarked();
    in.module_path = dir / "pkgparent" / "sub" / ".." / "corvel" / "_root";
    EXPECT_EQ(detect(in), dir / "pkgparent");
}

TEST(RootFixed, BotRootIsAbsoluteAndStable) {
    const fs::path& a = bot_root();
    EXPECT_TRUE(a.is_absolute());
    EXPECT_EQ(&init("/elsewhere", "x.py"), &a);  // fixed once: later calls change nothing
}

TEST(Version, IsTheBuildsCalendarVersion) {
    EXPECT_STREQ(version::BOT_VERSION, "2026.09.01.4");
    EXPECT_TRUE(Regex(R"(\d{4}\.\d{2}\.\d{2}\.\d+)").fullmatch(version::BOT_VERSION));
}

}  // namespace
}  // namespace corvel::root
