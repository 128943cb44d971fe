// The time-out of a line read bounds the whole line: a peer that trickles bytes cannot stretch it,
// and a line that arrives in pieces inside the time-out is still read whole.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace corvel {
namespace {

// Accepts one connection and sends `pieces` in turn, `gap_ms` apart, starting over at the end when
// `forever`; stop() (or the destructor) hangs up.
class TricklingPeer {
public:
    TricklingPeer(std::vector<std::string> pieces, int gap_ms, bool forever)
        : pieces_(std::move(pieces)), gap_ms_(gap_ms), forever_(forever) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        sender_ = std::thread([this] { run(); });
    }
    ~TricklingPeer() { stop(); }

    int port() const { return port_; }
    void stop() {
        if (stopping_.exchange(true)) return;
        ::shutdown(listen_fd_, SHUT_RDWR);
        sender_.join();
        ::close(listen_fd_);
    }

private:
    void run() {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        for (size_t i = 0; !stopping_; ++i) {
            if (i == pieces_.size()) {
                if (!forever_) break;
                i = 0;
            }
            if (::send(fd, pieces_[i].data(), pieces_[i].size(), MSG_NOSIGNAL) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms_));
        }
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    std::vector<std::string> pieces_;
    int gap_ms_;
    bool forever_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread sender_;
};

struct LineCase {
    const char* what;
    std::vector<std::string> pieces;
    bool forever;
    net::IoStatus expected;
    const char* line;  // when expected is ok
};

TEST(SocketDeadline, ALineReadEndsAtItsTimeOutHoweverTheBytesTrickle) {
    const std::vector<LineCase> cases = {
        {"one byte at a time, never a line feed", {"x"}, true, net::IoStatus::timeout, ""},
        {"a line in three pieces", {"12 ", "OK ", "pong\n"}, false, net::IoStatus::ok, "12 OK pong\n"},
    };
    for (const auto& c : cases) {
        TricklingPeer peer(c.pieces, 40, c.forever);
        auto sock = net::TcpSocket::connect("127.0.0.1", peer.port(), 2.0);
        ASSERT_TRUE(sock) << c.what;
        sock->set_timeout(1.5);
        std::string line;
        auto read = std::async(std::launch::async, [&] { return sock->read_line(line); });
        // A generous bound, far beyond the time-out: only a read the trickle keeps alive gets near it.
        const bool ended = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        peer.stop();  // frees a read that did not end by itself
        const net::IoStatus st = read.get();
        ASSERT_TRUE(ended) << c.what << ": the read outlived its time-out";
        EXPECT_EQ(st, c.expected) << c.what;
        if (c.expected == net::IoStatus::ok) {
            EXPECT_EQ(line, c.line) << c.what;
        }
    }
}

}  // namespace
}  // namespace corvel
