// Learned files on Windows: FlushFileBuffers of the file, then MoveFileExW, which replaces the old
// file and returns once the move is on disk. Names go to the system as UTF-16 (std::filesystem's own
// form there), never through the ANSI code page.
#include "base/files.h"
#include "base/files_os.h"

#include <windows.h>

#include <errno.h>
#include <io.h>
#include <process.h>

#include <string>

namespace corvel::files {

std::FILE* open_file(const fs::path& path, const char* mode) {
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(path.c_str(), wide_mode.c_str());
}

namespace os {

long process_id() { return static_cast<long>(::_getpid()); }

bool process_alive(long pid) {
    if (pid == process_id()) return true;
    if (pid <= 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's: alive
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

bool made_by_this_user(const fs::path&) { return true; }

// No POSIX modes here: a credential's file is guarded by the user's own folder's access list.
std::FILE* open_temporary(const fs::path& temp, std::optional<unsigned>) { return open_file(temp, "wb"); }

void keep_owner_and_mode(std::FILE*, const fs::path& temp, const fs::path& path) {
    std::error_code ec;
    const fs::file_status old = fs::status(path, ec);
    if (!ec && fs::is_regular_file(old)) fs::permissions(temp, old.permissions(), ec);
}

void replace(const fs::path& temp, const fs::path& path, std::error_code& ec) {
    if (::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ec.clear();
    } else {
        ec.assign(static_cast<int>(::GetLastError()), std::system_category());
    }
}

// MOVEFILE_WRITE_THROUGH has made the move durable already.
void sync_folder(const fs::path&) noexcept {}

}  // namespace os

namespace detail {
CORVEL_HOOK(sync_hook, int(int), [](int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (::FlushFileBuffers(handle)) return 0;
    errno = EIO;
    return -1;
})
}  // namespace detail

}  // namespace corvel::files
