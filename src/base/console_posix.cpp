// The console's own writes on POSIX: file descriptor 1, waiting a little for a reader that is slow.
#include "base/console.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

namespace corvel::console {

void write_direct(std::string_view text) {
    static std::mutex& fd_m = *new std::mutex;  // keeps texts written to fd 1 whole; threads may write at exit
    std::lock_guard lk(fd_m);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(1, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{1, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0) return;  // a reader that never reads: drop the rest
        } else {
            return;  // closed or broken: console text has nowhere else to go
        }
    }
}

}  // namespace corvel::console
