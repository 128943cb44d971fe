// POSIX sockets under net::TcpSocket.
#include "net/socket_os.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/interrupt.h"

namespace corvel::net::os {

namespace {

int fd_of(long long handle) { return static_cast<int>(handle); }

// poll() for `events` up to `timeout` seconds (negative: no limit), in slices on the watched thread.
// > 0: ready, 0: timed out, < 0: error (errno set). An interrupted slice only ends that slice.
int poll_sliced(int fd, short events, double timeout) {
    int result = 0;
    interrupt::wait_in_slices(timeout, [&](double slice) {
        pollfd p{fd, events, 0};
        const int ms = slice < 0 ? -1 : static_cast<int>(std::ceil(slice * 1000.0));
        do {
            result = ::poll(&p, 1, ms);
        } while (result < 0 && errno == EINTR && !interrupt::watched());
        if (result < 0 && errno == EINTR) result = 0;  // the check after the slice looks at it
        return result != 0;
    });
    return result;
}

timeval to_timeval(double seconds) {
    timeval tv{};
    if (seconds <= 0.0) {
        // A zero time-out would mean "no limit" to the kernel; the smallest real wait stands in.
        if (seconds == 0.0) tv.tv_usec = 1;
        return tv;
    }
    double whole = std::floor(seconds);
    tv.tv_sec = static_cast<time_t>(whole);
    tv.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    return tv;
}

bool set_blocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Non-blocking connect bounded by poll; the socket is blocking again on success.
int connect_one(const addrinfo* ai, double timeout, std::string& why) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!set_blocking(fd, false)) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (rc != 0) {
        const int n = poll_sliced(fd, POLLOUT, timeout);
        if (n == 0) {
            why = "timed out";
            ::close(fd);
            return -1;
        }
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            why = std::strerror(err);
            ::close(fd);
            return -1;
        }
    }
    if (!set_blocking(fd, true)) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

long outcome(ssize_t n) {
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) return kInterrupted;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    return kFailed;
}

}  // namespace

long long connect(const std::string& host, int port, double timeout, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        why = fmt::format("name not resolved: {}", ::gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) fd = connect_one(ai, timeout, why);
    ::freeaddrinfo(list);
    return fd;
}

void close(long long handle) noexcept { ::close(fd_of(handle)); }

void shutdown(long long handle) noexcept { ::shutdown(fd_of(handle), SHUT_RDWR); }

bool set_nodelay(long long handle, bool on) {
    int v = on ? 1 : 0;
    return ::setsockopt(fd_of(handle), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

bool set_system_timeout(long long handle, bool receive, double seconds) {
    const timeval tv = seconds < 0 ? timeval{} : to_timeval(seconds);  // all zero: no limit
    return ::setsockopt(fd_of(handle), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

int wait(long long handle, bool for_write, double timeout) {
    return poll_sliced(fd_of(handle), for_write ? POLLOUT : POLLIN, timeout);
}

bool readable_now(long long handle) {
    pollfd p{fd_of(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;  // an error reads as readable too: the read tells what it is
}

long send_some(long long handle, const char* data, std::size_t size) {
    return outcome(::send(fd_of(handle), data, size, MSG_NOSIGNAL));
}

long receive_some(long long handle, char* out, std::size_t size) {
    return outcome(::recv(fd_of(handle), out, size, 0));
}

}  // namespace corvel::net::os
