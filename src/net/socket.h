#pragma once
// A blocking TCP client socket with time-outs: what the agent link needs and nothing more, so another
// platform's version is one source file (socket_posix.cpp is this one).
//
//   auto s = net::TcpSocket::connect("127.0.0.1", 48930, 2.0);   // nullptr: refused, unreachable,
//   if (!s) return;                                              // unresolved or timed out
//   s->set_nodelay(true);
//   s->set_timeout(4.0);          // bounds each send and each read_line as a whole; negative: no limit
//   if (s->send_all("HELLO rpc\n") != net::IoStatus::ok) return;
//   std::string line;
//   if (s->read_line(line) == net::IoStatus::ok) use(line);     // the line keeps its "\n"
//
// shutdown() may be called from any thread while another thread is blocked in send_all or read_line:
// the blocked call returns at once (closed or error). The descriptor itself is released only by the
// destructor, so a socket that another thread may shut down is shared through std::shared_ptr and
// never closed under a thread that still uses it.
#include <cstddef>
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
    // Resolves host and connects to each of its addresses in turn, each attempt bounded by `timeout`
    // seconds (negative: the system's own limit). nullptr on failure; `error` then names the reason.
    static std::unique_ptr<TcpSocket> connect(const std::string& host, int port, double timeout,
                                              std::string* error = nullptr);

    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool set_nodelay(bool on);
    // Applies to every later send and read_line; negative waits without limit. Cheap when unchanged.
    // A read_line gets the whole time-out for its line, however the bytes trickle in.
    bool set_timeout(double seconds);
    double timeout() const { return timeout_; }

    IoStatus send_all(std::string_view data);
    // Reads up to and including the next "\n". At the end of the stream a last line without "\n" is
    // still returned (ok); only an end with nothing buffered gives `closed`. A line longer than
    // max_bytes is an error.
    IoStatus read_line(std::string& line, std::size_t max_bytes = 64u << 20);

    // Ends both directions; wakes a thread blocked in this socket. Safe from any thread, any number
    // of times.
    void shutdown() noexcept;

private:
    explicit TcpSocket(long long handle) : handle_(handle) {}

    long long handle_;
    double timeout_ = -1.0;
    std::string buf_;      // storage; bytes [pos_, end_) are received and not yet handed out
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

}  // namespace corvel::net
