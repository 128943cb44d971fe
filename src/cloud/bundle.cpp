#include "cloud/bundle.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "base/errors.h"
#include "cloud/digest.h"
#include "cloud/paths.h"
#include "cloud/transport.h"

namespace corvel::cloud {

namespace fs = std::filesystem;

namespace {

// No map file comes near this; a member claiming more is passed over unread.
constexpr la_int64_t kMaxMember = la_int64_t{64} << 20;

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string member_name(archive_entry* e) {
    const char* n = archive_entry_pathname_utf8(e);
    if (n == nullptr) n = archive_entry_pathname(e);
    std::string name = n != nullptr ? n : "";
    while (name.size() >= 2 && name[0] == '.' && name[1] == '/') name.erase(0, 2);
    return name;
}

std::string read_member(archive* a, la_int64_t size_hint) {
    std::string data;
    if (size_hint > 0) data.reserve(static_cast<size_t>(size_hint));
    char buffer[65536];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0) throw Failure(FailureKind::bad_archive, archive_error_string(a) ? archive_error_string(a) : "");
        if (n == 0) return data;
        data.append(buffer, static_cast<size_t>(n));
        if (static_cast<la_int64_t>(data.size()) > kMaxMember)
            throw Failure(FailureKind::bad_archive, "a member larger than any map file");
    }
}

}  // namespace

fs::path utf8_path(std::string_view name) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

void write_through_part(const fs::path& local, std::string_view bytes) {
    fs::create_directories(local.parent_path());
    fs::path part = local;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(part, ignored);
            throw OSError("cannot write " + part.string());
        }
    }
    std::error_code ec;
    fs::rename(part, local, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw OSError("cannot rename " + part.string() + ": " + ec.message());
    }
}

BundleResult extract_bundle(std::string_view gzip_tar, const fs::path& dest,
                            const std::map<std::string, std::string, std::less<>>& wanted) {
    std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
    if (!a) throw Failure(FailureKind::bad_archive, "no archive reader");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), gzip_tar.data(), gzip_tar.size()) != ARCHIVE_OK)
        throw Failure(FailureKind::bad_archive, archive_error_string(a.get()) ? archive_error_string(a.get()) : "");

    BundleResult result;
    std::set<std::string, std::less<>> written;  // a member the archive repeats is written and counted once
    archive_entry* e = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const std::string name = member_name(e);
        if (name.empty() || name.front() == '/' || name.front() == '\\' || has_dotdot_part(name)) continue;
        const char* hard = archive_entry_hardlink(e);
        const auto type = archive_entry_filetype(e);
        if (hard != nullptr || type == AE_IFLNK) {
            const std::string target = hard != nullptr ? hard : (archive_entry_symlink(e) ? archive_entry_symlink(e) : "");
            // A hard link's target names another member, from the archive's top.
            const bool out = hard != nullptr ? (!safe_relative(target) || has_dotdot_part(target))
                                             : link_leads_out(name, target);
            if (out) throw Failure(FailureKind::refused_member, name + " links outside the map folder");
            ++result.passed_over;  // links are no map data
            continue;
        }
        if (type == AE_IFDIR) continue;  // folders are made for the files that go in them
        if (type != AE_IFREG) throw Failure(FailureKind::refused_member, name + " is a device, pipe or socket");
        auto want = wanted.find(name);
        if (want == wanted.end() || written.count(name) != 0 || !is_map_data(name) ||
            (archive_entry_size_is_set(e) && archive_entry_size(e) > kMaxMember)) {
            ++result.passed_over;
            continue;
        }
        const std::string data = read_member(a.get(), archive_entry_size(e));
        if (sha256_hex(data) != want->second) {
            ++result.passed_over;
            continue;
        }
        write_through_part(dest / utf8_path(name), data);
        written.insert(name);
        ++result.written;
    }
    if (rc != ARCHIVE_EOF)
        throw Failure(FailureKind::bad_archive, archive_error_string(a.get()) ? archive_error_string(a.get()) : "");
    return result;
}

}  // namespace corvel::cloud
