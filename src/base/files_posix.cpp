// Learned files on POSIX: fsync of the file and of its folder, rename(2), owners and modes.
#include "base/files.h"
#include "base/files_os.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel::files {

std::FILE* open_file(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace os {

long process_id() { return static_cast<long>(::getpid()); }

bool process_alive(long pid) {
    if (pid == process_id()) return true;
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool made_by_this_user(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::FILE* open_temporary(const fs::path& temp, std::optional<unsigned> mode) {
    if (!mode) return open_file(temp, "wb");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(*mode & 0777));
    if (fd < 0) return nullptr;
    if (::fchmod(fd, static_cast<mode_t>(*mode & 0777)) != 0) {  // the umask may have taken bits away
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = err;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = err;
    }
    return f;
}

// A settings file edited by root stays the user's. A change of owner that is not permitted leaves ours.
void keep_owner_and_mode(std::FILE* f, const fs::path&, const fs::path& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    const int fd = ::fileno(f);
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);  // after the owner: a change of owner clears set-id bits
}

void replace(const fs::path& temp, const fs::path& path, std::error_code& ec) { fs::rename(temp, path, ec); }

// Some file systems refuse to flush a folder; the new content is in place either way.
void sync_folder(const fs::path& folder) noexcept {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    try {
        (void)detail::sync_hook()(fd);
    } catch (...) {  // noexcept: a folder that cannot be flushed leaves the new content in place anyway
    }
    ::close(fd);
}

}  // namespace os

namespace detail {
CORVEL_HOOK(sync_hook, int(int), [](int fd) { return ::fsync(fd); })
}  // namespace detail

}  // namespace corvel::files
