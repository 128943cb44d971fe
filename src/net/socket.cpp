// net::TcpSocket over the system's sockets (socket_os.h). Waits block in the socket's own receive and
// send time-outs, so a wait costs one system call, like a plain blocking socket -- except on the
// thread that takes interrupts, where waits for bytes poll in slices so Ctrl-C ends them
// (base/interrupt.h), and after a wait that ended early, which polls for what is left of its deadline.
#include "net/socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "base/interrupt.h"
#include "net/socket_os.h"

namespace corvel::net {

namespace {

// state kept: counts up for the process; readers compare against a reading of their own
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

}  // namespace

std::unique_ptr<TcpSocket> TcpSocket::connect(const std::string& host, int port, double timeout,
                                              std::string* error) {
    std::string why = "no address";
    const long long handle = os::connect(host, port, timeout, why);
    if (handle < 0) {
        if (error) *error = why;
        return nullptr;
    }
    return std::unique_ptr<TcpSocket>(new TcpSocket(handle));
}

TcpSocket::~TcpSocket() { os::close(handle_); }

bool TcpSocket::set_nodelay(bool on) { return os::set_nodelay(handle_, on); }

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

bool TcpSocket::arm(bool receive, double& armed, double wait) {
    if (wait < 0) {
        if (armed < 0) return true;
    } else {
        if (wait < kShortestArmed) return false;
        if (armed >= wait * kKeptShare && armed <= wait) return true;
    }
    const double value = wait < 0 ? -1.0 : wait * kSetShare;
    ++timeout_sets_;
    g_timeout_sets.fetch_add(1, std::memory_order_relaxed);
    if (!os::set_system_timeout(handle_, receive, value)) {
        armed = 0.0;  // unknown now: the next wait sets it again
        return false;
    }
    armed = value;
    return true;
}

IoStatus TcpSocket::send_all(std::string_view data, Deadline deadline) {
    const bool bounded = deadline != Deadline::max();
    bool polling = false;  // a send stopped by the system time-out before the deadline: poll the rest
    while (!data.empty()) {
        double left = bounded ? std::max(seconds_left(deadline), 0.0) : -1.0;
        if (polling || !arm(false, armed_send_, left)) {
            const int ready = os::wait(handle_, true, left);
            if (ready == 0) return IoStatus::timeout;
            if (ready < 0) return IoStatus::error;
        }
        const long n = os::send_some(handle_, data.data(), data.size());
        if (n < 0) {
            if (n == os::kInterrupted) continue;
            if (n != os::kWouldBlock) return IoStatus::error;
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
    return os::readable_now(handle_);
}

IoStatus TcpSocket::read_line_by(std::string& line, Deadline deadline, std::size_t max_bytes) {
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
        if (interrupt::watched() || (bounded && waited) || !arm(true, armed_recv_, left)) {
            const int ready = os::wait(handle_, false, left);
            if (ready == 0) return IoStatus::timeout;
            if (ready < 0) return IoStatus::error;
        }
        waited = true;
        long n;
        do {
            n = os::receive_some(handle_, buf_.data() + end_, buf_.size() - end_);
        } while (n == os::kInterrupted);
        if (n < 0) {
            if (n != os::kWouldBlock) return IoStatus::error;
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

void TcpSocket::shutdown() noexcept { os::shutdown(handle_); }

}  // namespace corvel::net
