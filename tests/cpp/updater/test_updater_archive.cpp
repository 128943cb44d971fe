// The check of a downloaded build before it is staged: member names that would land outside the
// install, an archive that inflates past any build, and a check that never outlasts the deadline.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "../config/temp_dir.h"
#include "cloud/transport.h"
#include "updater/updater.h"

namespace corvel::updater {
namespace {

using corvel::testing::TempDir;

// A zip of (name, bytes) members, deflated, written at `path`.
void write_build_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
    int err = 0;
    zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : members) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

double far_off() { return detail::steady_now() + 600.0; }

TEST(UpdaterArchiveCheck, AMemberNamedOutsideTheInstallRefusesTheBuild) {
    struct Case {
        std::string name;
        bool leads_out;
    };
    const Case cases[] = {
        {"corvel/core.bin", false},
        {"corvel/..data/x", false},  // ".." only as a whole part
        {"../corvel.pyd", true},
        {"corvel/../../up.txt", true},
        {"corvel\\..\\..\\up.txt", true},
        {"/etc/cron.d/x", true},
        {"\\Windows\\x.dll", true},
        {"C:/Users/x.dll", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto zip = dir / "build.zip";
        write_build_zip(zip, {{"corvel/__init__.py", "# new\n"}, {c.name, "bytes"}});
        const auto fault = detail::first_bad_member(zip, far_off());
        if (!c.leads_out) {
            EXPECT_EQ(fault.has_value(), false);
            continue;
        }
        ASSERT_TRUE(fault.has_value());
        EXPECT_TRUE(fault->leads_out);
        EXPECT_EQ(fault->member, c.name);
    }
}

TEST(UpdaterArchiveCheck, MoreInflatedBytesThanTheCapIsRefusedAsABomb) {
    TempDir dir;
    const auto zip = dir / "bomb.zip";
    write_build_zip(zip, {{"a.bin", std::string(3 << 20, '\0')}, {"b.bin", std::string(3 << 20, '\0')}});
    EXPECT_EQ(detail::first_bad_member(zip, far_off(), std::uint64_t{8} << 20).has_value(), false);
    try {
        detail::first_bad_member(zip, far_off(), std::uint64_t{5} << 20);
        ADD_FAILURE() << "a build inflating past the cap was accepted";
    } catch (const cloud::Failure& f) {
        EXPECT_EQ(f.failure_kind(), cloud::FailureKind::bad_archive);
    }
}

TEST(UpdaterArchiveCheck, TheCrcPassEndsAtTheDeadline) {
    TempDir dir;
    const auto zip = dir / "slow.zip";
    write_build_zip(zip, {{"a.bin", std::string(1 << 20, 'x')}});
    try {
        detail::first_bad_member(zip, detail::steady_now() - 1.0);
        ADD_FAILURE() << "the check ran on past its deadline";
    } catch (const cloud::Failure& f) {
        EXPECT_EQ(f.failure_kind(), cloud::FailureKind::deadline);
    }
}

}  // namespace
}  // namespace corvel::updater
