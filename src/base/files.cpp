#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "base/errors.h"
#include "base/text.h"

namespace corvel::files {
namespace {

// Python's OSError text: "[Errno 2] No such file or directory: 'path'".
std::string os_message(int err, const fs::path& path) {
    return fmt::format("[Errno {}] {}: {}", err, std::generic_category().message(err), text::repr(path.string()));
}

std::FILE* open_file(const fs::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

long process_id() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

std::atomic<unsigned long long> g_temp_counter{0};

}  // namespace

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
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_atomic(const fs::path& path, std::string_view bytes) {
    fs::path temp = path;
    temp += fmt::format(".tmp.{}.{}", process_id(), g_temp_counter.fetch_add(1));
    auto fail = [&temp](const std::string& message) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw OSError(message);
    };

    errno = 0;
    std::FILE* f = open_file(temp, "wb");
    if (!f) {
        const int err = errno ? errno : EIO;
        throw OSError(os_message(err, path));
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    int err = written == bytes.size() ? 0 : (errno ? errno : EIO);
    if (std::fflush(f) != 0 && !err) err = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) fail(os_message(err, path));

    // Keep the permissions of the file being replaced.
    std::error_code ec;
    const fs::file_status old = fs::status(path, ec);
    if (!ec && fs::is_regular_file(old)) fs::permissions(temp, old.permissions(), ec);

    fs::rename(temp, path, ec);
    if (ec)
        fail(fmt::format("[Errno {}] {}: {} -> {}", ec.value(), ec.message(),
                                     text::repr(temp.string()), text::repr(path.string())));
}

bool exists_noexcept(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

}  // namespace corvel::files
