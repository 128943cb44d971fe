#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/files_os.h"
#include "base/quiet.h"
#include "base/text.h"

namespace corvel::files {
namespace {

// Python's OSError text: "[Errno 2] No such file or directory: 'path'".
std::string os_message(int err, const fs::path& path) {
    return fmt::format("[Errno {}] {}: {}", err, std::generic_category().message(err), text::repr(path.string()));
}

// state kept: counts up for the process, so no two temporaries share a name
std::atomic<unsigned long long> g_temp_counter{0};

constexpr std::string_view kTempMark = ".tmp.";
// No write of ours takes this long: a temporary file older than this is a leftover, whoever made it.
constexpr auto kStaleAge = std::chrono::minutes(1);

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's pid of a temporary file named as write_atomic names them, "<name>.tmp.<pid>.<n>";
// nullopt for every other name.
std::optional<long> temp_writer(std::string_view name) {
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view rest = name.substr(mark + kTempMark.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, dot), n = rest.substr(dot + 1);
    if (!all_digits(pid) || !all_digits(n) || pid.size() > 9 || n.size() > 20) return std::nullopt;
    return std::stol(std::string(pid));
}

}  // namespace

// Temporary files of writes that were killed before their rename (a crash, SIGKILL, power loss):
// removed when their writer is gone or when they are older than any write takes. Only regular files
// of our own naming, made by this user; a write in flight in a live process is never touched.
void remove_stale_temporaries(const fs::path& folder) noexcept {
    try {
        std::error_code ec;
        const auto now = fs::file_time_type::clock::now();
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const fs::path& p = it->path();
            const auto pid = temp_writer(p.filename().string());
            if (!pid) continue;
            std::error_code e;
            if (!fs::is_regular_file(fs::symlink_status(p, e)) || e) continue;
            if (!os::made_by_this_user(p)) continue;
            const auto written = fs::last_write_time(p, e);
            if (e) continue;
            if (os::process_alive(*pid) && now - written < kStaleAge) continue;
            fs::remove(p, e);
        }
    } catch (...) {  // noexcept: tidying up is a courtesy and the write itself goes on
        quiet_error_here("files", "remove stale temporary files");
    }
}

std::string read_bytes(const fs::path& path) {
    errno = 0;
    std::FILE* f = open_file(path, "rb");
    if (!f) throw OSError(os_message(errno ? errno : EIO, path));
    std::string out;
    char buf[1 << 16];
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        out.append(buf, n);
        if (n < sizeof buf) break;
    }
    const int err = std::ferror(f) ? (errno ? errno : EIO) : 0;  // a folder fails here with EISDIR
    std::fclose(f);
    if (err) throw OSError(os_message(err, path));
    return out;
}

std::optional<std::string> try_read_bytes(const fs::path& path) {
    try {
        return read_bytes(path);
    } catch (const std::exception&) {  // an unreadable file is "no content", the answer itself
        return std::nullopt;
    }
}

void write_atomic(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode) {
    const fs::path folder = path.parent_path();
    remove_stale_temporaries(folder);  // first: on a full disk that may be what makes room
    fs::path temp = path;
    temp += fmt::format(".tmp.{}.{}", os::process_id(), g_temp_counter.fetch_add(1));
    auto fail = [&temp](const std::string& message) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw OSError(message);
    };

    errno = 0;
    std::FILE* f = os::open_temporary(temp, mode);
    if (!f) {
        const int err = errno ? errno : EIO;
        throw OSError(os_message(err, path));
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    int err = written == bytes.size() ? 0 : (errno ? errno : EIO);
    if (std::fflush(f) != 0 && !err) err = errno ? errno : EIO;
    if (!err && !mode) os::keep_owner_and_mode(f, temp, path);
    // On disk before the rename: after a power loss the name must not point at an empty file.
    if (!err && detail::sync_hook()(fileno(f)) != 0) err = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) fail(os_message(err, path));

    std::error_code ec;
    os::replace(temp, path, ec);
    if (ec)
        fail(fmt::format("[Errno {}] {}: {} -> {}", ec.value(), ec.message(),
                                     text::repr(temp.string()), text::repr(path.string())));
    os::sync_folder(folder);
}

bool exists_noexcept(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

fs::path keep_broken(const fs::path& path) {
    constexpr int kMostCopies = 10000;  // past this the folder is being flooded: refuse, keep the file
    for (int n = 1; n <= kMostCopies; ++n) {
        const fs::path aside = path.string() + (n == 1 ? std::string(".broken") : ".broken." + std::to_string(n));
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(aside, ec).type();
        if (type == fs::file_type::none) throw OSError(os_message(ec ? ec.value() : EIO, aside));
        if (type != fs::file_type::not_found) continue;  // an older copy: keep it
        fs::rename(path, aside, ec);
        if (ec)
            throw OSError(fmt::format("[Errno {}] {}: {} -> {}", ec.value(), ec.message(), text::repr(path.string()),
                                      text::repr(aside.string())));
        return aside;
    }
    throw OSError(fmt::format("[Errno {}] {}: {} has {} broken copies already", EEXIST,
                              std::generic_category().message(EEXIST), text::repr(path.string()), kMostCopies));
}

}  // namespace corvel::files
