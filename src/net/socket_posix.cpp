// POSIX sockets behind net::TcpSocket. Waits block in the socket's own receive and send time-outs, so
// a wait costs one system call, like a plain blocking socket -- except on the thread that takes
// interrupts, where waits for bytes poll in slices so Ctrl-C ends them (base/interrupt.h), and after a
// wait that ended early, which polls for what is left of its deadline.
#ifndef _WIN32

#include "net/socket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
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

namespace corvel::net {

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

std::atomic<std::uint64_t> g_timeout_sets{0};

// A system time-out is kept for a wait it does not outlast and that it serves at least this share of:
// waking before the deadline costs only a poll for the rest. A new one is set at the larger share
// below the wait, so the next request's wait, a little shorter for the time its sending took, still
// keeps it.
constexpr double kKeptShare = 0.75;
constexpr double kSetShare = 0.875;
// Shorter waits poll: a system time-out would have to be set for nearly each of them.
constexpr double kShortestArmed = 0.002;

double seconds_left(TcpSocket::Deadline deadline) {
    return std::chrono::duration<double>(deadline - TcpSocket::Clock::now()).count();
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

}  // namespace

std::unique_ptr<TcpSocket> TcpSocket::connect(const std::string& host, int port, double timeout,
                                              std::string* error) {
    std::string why = "no address";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        if (error) *error = fmt::format("name not resolved: {}", ::gai_strerror(rc));
        return nullptr;
    }
    int fd = -1;
    for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) fd = connect_one(ai, timeout, why);
    ::freeaddrinfo(list);
    if (fd < 0) {
        if (error) *error = why;
        return nullptr;
    }
    return std::unique_ptr<TcpSocket>(new TcpSocket(fd));
}

TcpSocket::~TcpSocket() { ::close(fd_of(handle_)); }

bool TcpSocket::set_nodelay(bool on) {
    int v = on ? 1 : 0;
    return ::setsockopt(fd_of(handle_), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

TcpSocket::Deadline TcpSocket::deadline_in(double seconds) {
    if (!(seconds >= 0)) return Deadline::max();
    const auto span = std::chrono::duration<double>(std::min(seconds, 1e9));
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(span);
}

std::uint64_t TcpSocket::timeout_sets_total() { return g_timeout_sets.load(std::memory_order_relaxed); }

bool TcpSocket::set_timeout(double seconds) {
    timeout_ = seconds < 0 ? -1.0 : seconds;
    return true;
}

bool TcpSocket::arm(int option, double& armed, double wait) {
    if (wait < 0) {
        if (armed < 0) return true;
    } else {
        if (wait < kShortestArmed) return false;
        if (armed >= wait * kKeptShare && armed <= wait) return true;
    }
    const double value = wait < 0 ? -1.0 : wait * kSetShare;
    const timeval tv = value < 0 ? timeval{} : to_timeval(value);  // all zero: no limit
    ++timeout_sets_;
    g_timeout_sets.fetch_add(1, std::memory_order_relaxed);
    if (::setsockopt(fd_of(handle_), SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        armed = 0.0;  // unknown now: the next wait sets it again
        return false;
    }
    armed = value;
    return true;
}

IoStatus TcpSocket::send_all(std::string_view data, Deadline deadline) {
    int fd = fd_of(handle_);
    const bool bounded = deadline != Deadline::max();
    bool polling = false;  // a send stopped by the system time-out before the deadline: poll the rest
    while (!data.empty()) {
        double left = bounded ? std::max(seconds_left(deadline), 0.0) : -1.0;
        if (polling || !arm(SO_SNDTIMEO, armed_send_, left)) {
            const int ready = poll_sliced(fd, POLLOUT, left);
            if (ready == 0) return IoStatus::timeout;
            if (ready < 0) return IoStatus::error;
        }
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::error;
            if (bounded && seconds_left(deadline) <= 0.0) return IoStatus::timeout;
            polling = true;
            continue;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return IoStatus::ok;
}

bool TcpSocket::readable_now() {
    if (end_ > pos_) return true;
    pollfd p{fd_of(handle_), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;  // an error reads as readable too: the read tells what it is
}

IoStatus TcpSocket::read_line_by(std::string& line, Deadline deadline, std::size_t max_bytes) {
    int fd = fd_of(handle_);
    size_t scan = pos_;
    // The deadline bounds the whole line: a peer that trickles bytes must not stretch it. The first
    // wait blocks in the socket's own receive time-out (one system call); later ones poll for what
    // is left.
    const bool bounded = deadline != Deadline::max();
    bool waited = false;
    for (;;) {
        const char* base = buf_.data();
        const void* hit = end_ > scan ? std::memchr(base + scan, '\n', end_ - scan) : nullptr;
        if (hit != nullptr) {
            size_t nl = static_cast<const char*>(hit) - base;
            line.assign(base + pos_, nl + 1 - pos_);
            pos_ = nl + 1;
            if (pos_ == end_) pos_ = end_ = 0;
            return IoStatus::ok;
        }
        if (end_ - pos_ > max_bytes) return IoStatus::error;
        if (pos_ > 0) {  // move the unfinished line to the front
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        scan = end_;
        if (buf_.size() - end_ < 4096) buf_.resize(buf_.size() < 4096 ? 8192 : buf_.size() * 2);
        double left = -1.0;
        if (bounded) {
            left = seconds_left(deadline);
            if (left <= 0.0) {
                if (waited) return IoStatus::timeout;
                left = 0.0;  // past the deadline already: one look for bytes that need no wait
            }
        }
        if (interrupt::watched() || (bounded && waited) || !arm(SO_RCVTIMEO, armed_recv_, left)) {
            const int ready = poll_sliced(fd, POLLIN, left);
            if (ready == 0) return IoStatus::timeout;
            if (ready < 0) return IoStatus::error;
        }
        waited = true;
        ssize_t n;
        do {
            n = ::recv(fd, buf_.data() + end_, buf_.size() - end_, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            int err = errno;
            if (err != EAGAIN && err != EWOULDBLOCK) return IoStatus::error;
            if (bounded && seconds_left(deadline) <= 0.0) return IoStatus::timeout;
            continue;  // the system time-out woke it before the deadline: poll for the rest
        }
        if (n == 0) {
            if (end_ == pos_) return IoStatus::closed;
            line.assign(buf_.data() + pos_, end_ - pos_);
            pos_ = end_ = 0;
            return IoStatus::ok;
        }
        end_ += static_cast<size_t>(n);
    }
}

void TcpSocket::shutdown() noexcept { ::shutdown(fd_of(handle_), SHUT_RDWR); }

}  // namespace corvel::net

#endif  // !_WIN32
