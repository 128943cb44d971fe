// The console's own writes on Windows: the bytes as they are (no line-end translation, as on POSIX)
// to the system handle behind the C runtime's file descriptor 1, so a test or a host that points fd 1
// elsewhere sees them there. A write to a pipe blocks until the reader takes it, so there is no wait
// of our own for a slow reader.
#include "base/console.h"

#include <windows.h>

#include <io.h>

#include <mutex>

namespace corvel::console {

void write_direct(std::string_view text) {
    static std::mutex& fd_m = *new std::mutex;  // keeps texts written to fd 1 whole; threads may write at exit
    std::lock_guard lk(fd_m);
    const auto out = reinterpret_cast<HANDLE>(::_get_osfhandle(1));
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return;  // no console: text has nowhere to go
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!::WriteFile(out, p, chunk, &n, nullptr) || n == 0) return;  // closed or broken
        p += n;
        left -= n;
    }
}

}  // namespace corvel::console
