#pragma once
// A blocking TCP client socket with time-outs: what the agent link needs and nothing more, so another
// platform's version is one source file (socket_os.h: socket_posix.cpp, socket_windows.cpp).
//
//   auto s = net::TcpSocket::connect("127.0.0.1", 48930, 2.0);   // nullptr: refused, unreachable,
//   if (!s) return;                                              // unresolved or timed out
//   s->set_nodelay(true);
//   s->set_timeout(4.0);          // bounds each send and each read_line as a whole; negative: no limit
//   if (s->send_all("HELLO rpc\n") != net::IoStatus::ok) return;
//   std::string line;
//   if (s->read_line(line) == net::IoStatus::ok) use(line);     // the line keeps its "\n"
//
//   auto by = net::TcpSocket::deadline_in(4.0);                  // one deadline for a whole exchange
//   s->send_all(request, by);
//   while (s->read_line_by(line, by) == net::IoStatus::ok) ...   // lines that are not the reply share it
//
// A wait is bounded by the system's own socket time-out where it can be, so a read that finds its
// reply in time costs one system call. That time-out is set only when it would let a read wait past
// its deadline, or would wake it far too early: requests that keep the same time-out set it once.
//
// shutdown() may be called from any thread while another thread is blocked in send_all or read_line:
// the blocked call returns at once (closed or error). The descriptor itself is released only by the
// destructor, so a socket that another thread may shut down is shared through std::shared_ptr and
// never closed under a thread that still uses it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvel::net {

enum class IoStatus {
    ok,
    timeout,  // the time-out passed while waiting to send or for more bytes
    closed,   // the peer ended the stream (or this side was shut down) and nothing is left to read
    error,    // any other operating-system error
};

class TcpSocket {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    // `seconds` from now; negative: Deadline::max(), no limit.
    static Deadline deadline_in(double seconds);

    // Resolves host and connects to each of its addresses in turn, each attempt bounded by `timeout`
    // seconds (negative: the system's own limit). nullptr on failure; `error` then names the reason.
    static std::unique_ptr<TcpSocket> connect(const std::string& host, int port, double timeout,
                                              std::string* error = nullptr);

    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool set_nodelay(bool on);
    // Applies to every later send_all and read_line without a deadline; negative waits without limit.
    // No system call. A read_line gets the whole time-out for its line, however the bytes trickle in.
    bool set_timeout(double seconds);
    double timeout() const { return timeout_; }

    IoStatus send_all(std::string_view data) { return send_all(data, deadline_in(timeout_)); }
    IoStatus send_all(std::string_view data, Deadline deadline);
    // Reads up to and including the next "\n". At the end of the stream a last line without "\n" is
    // still returned (ok); only an end with nothing buffered gives `closed`. A line longer than
    // max_bytes is an error.
    IoStatus read_line(std::string& line, std::size_t max_bytes = 64u << 20) {
        return read_line_by(line, deadline_in(timeout_), max_bytes);
    }
    // The same, ending at `deadline`. Once it has passed, only bytes that need no wait are read.
    IoStatus read_line_by(std::string& line, Deadline deadline, std::size_t max_bytes = 64u << 20);
    // Whether a read would find something at once: bytes received and not yet handed out, or the
    // peer's end of the stream. Never waits.
    bool readable_now();

    // How many times the system's socket time-outs were set, by this socket and by all of them.
    std::uint64_t timeout_sets() const { return timeout_sets_; }
    static std::uint64_t timeout_sets_total();

    // Ends both directions; wakes a thread blocked in this socket. Safe from any thread, any number
    // of times.
    void shutdown() noexcept;

private:
    explicit TcpSocket(long long handle) : handle_(handle) {}
    // Makes the system's receive (or send) time-out one a wait of `wait` seconds (negative: no
    // limit) can block in without passing its deadline. False: poll instead.
    bool arm(bool receive, double& armed, double wait);

    long long handle_;
    double timeout_ = -1.0;
    double armed_recv_ = -1.0;  // the system's time-outs as last set (negative: none, a new socket's)
    double armed_send_ = -1.0;
    std::uint64_t timeout_sets_ = 0;
    std::string buf_;      // storage; bytes [pos_, end_) are received and not yet handed out
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

}  // namespace corvel::net
