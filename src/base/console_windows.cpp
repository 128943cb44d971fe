// The console's own writes on Windows: the C runtime's file descriptor 1, as on POSIX (a test or a host
// that points fd 1 elsewhere sees them there). A write to a pipe blocks until the reader takes it, so
// there is no wait of our own for a slow reader.
#include "base/console.h"

#include <errno.h>
#include <io.h>

#include <climits>
#include <mutex>

namespace corvel::console {

void write_direct(std::string_view text) {
    static std::mutex& fd_m = *new std::mutex;  // keeps texts written to fd 1 whole; threads may write at exit
    std::lock_guard lk(fd_m);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const unsigned chunk = left > INT_MAX ? INT_MAX : static_cast<unsigned>(left);
        const int n = ::_write(1, p, chunk);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // closed or broken: console text has nowhere else to go
        }
    }
}

}  // namespace corvel::console
