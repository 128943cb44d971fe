// The system's socket time-outs are set only when a wait needs them changed, and a wait still ends at
// its own deadline: never later because an earlier, longer time-out is still set, never sooner
// because the set one is a little shorter than the wait.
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

#include "net/socket.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// Accepts one connection and answers each line "<n> ..." with "<n> OK\n" after the delay in
// milliseconds the line's second word gives ("-" or no word: at once; "never": no answer).
class DelayedEcho {
public:
    DelayedEcho() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        server_ = std::thread([this] { run(); });
    }
    ~DelayedEcho() {
        ::shutdown(listen_fd_, SHUT_RDWR);
        if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
        server_.join();
        ::close(listen_fd_);
    }
    int port() const { return port_; }

private:
    void run() {
        conn_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn_ < 0) return;
        std::string buf;
        char tmp[512];
        for (;;) {
            ssize_t n = ::recv(conn_, tmp, sizeof tmp, 0);
            if (n <= 0) break;
            buf.append(tmp, static_cast<size_t>(n));
            for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
                const std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                const size_t sp = line.find(' ');
                const std::string id = line.substr(0, sp);
                const std::string delay = sp == std::string::npos ? "-" : line.substr(sp + 1);
                if (delay == "never") continue;
                if (delay != "-") std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(delay)));
                const std::string reply = id + " OK\n";
                ::send(conn_, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        ::close(conn_);
    }

    int listen_fd_ = -1;
    std::atomic<int> conn_{-1};
    int port_ = 0;
    std::thread server_;
};

std::unique_ptr<net::TcpSocket> connect_to(const DelayedEcho& peer) {
    auto sock = net::TcpSocket::connect("127.0.0.1", peer.port(), 2.0);
    if (sock) sock->set_nodelay(true);
    return sock;
}

// One request and its reply under one deadline, as the agent link makes them.
net::IoStatus exchange(net::TcpSocket& sock, const std::string& request, double seconds, std::string& reply) {
    const auto by = net::TcpSocket::deadline_in(seconds);
    const net::IoStatus st = sock.send_all(request, by);
    return st == net::IoStatus::ok ? sock.read_line_by(reply, by) : st;
}

TEST(SocketTimeouts, RequestsThatKeepTheirTimeOutSetTheSystemTimeOutsOnce) {
    struct Case {
        const char* what;
        bool through_set_timeout;  // set_timeout + send_all/read_line instead of one deadline a request
    };
    for (const Case c : {Case{"a deadline a request", false}, Case{"set_timeout once", true}}) {
        DelayedEcho peer;
        auto sock = connect_to(peer);
        ASSERT_TRUE(sock) << c.what;
        const std::uint64_t all_before = net::TcpSocket::timeout_sets_total();
        if (c.through_set_timeout) sock->set_timeout(4.0);
        std::string reply;
        for (int i = 1; i <= 200; ++i) {
            const std::string request = std::to_string(i) + "\n";
            net::IoStatus st;
            if (c.through_set_timeout) {
                st = sock->send_all(request);
                if (st == net::IoStatus::ok) st = sock->read_line(reply);
            } else {
                st = exchange(*sock, request, 4.0, reply);
            }
            ASSERT_EQ(st, net::IoStatus::ok) << c.what << ", request " << i;
            ASSERT_EQ(reply, std::to_string(i) + " OK\n") << c.what;
        }
        // The send time-out and the receive time-out, each once, for 200 requests.
        EXPECT_EQ(sock->timeout_sets(), 2u) << c.what;
        EXPECT_GE(net::TcpSocket::timeout_sets_total() - all_before, 2u) << c.what;
    }
}

TEST(SocketTimeouts, AWaitEndsAtItsOwnDeadlineWhateverTheTimeOutBefore) {
    // Each case: a first exchange that sets the system time-out, then a read the peer never answers.
    struct Case {
        const char* what;
        double first;  // seconds of the first exchange's deadline (answered at once)
        double wait;   // the unanswered read's deadline
    };
    const Case cases[] = {
        {"a short wait after a long time-out", 30.0, 0.2},
        {"a wait past its deadline reads only what needs no wait", 30.0, 0.0},
        {"a wait too short to arm after a long time-out", 30.0, 0.001},
    };
    for (const Case& c : cases) {
        DelayedEcho peer;
        auto sock = connect_to(peer);
        ASSERT_TRUE(sock) << c.what;
        std::string reply;
        ASSERT_EQ(exchange(*sock, "1\n", c.first, reply), net::IoStatus::ok) << c.what;
        auto read = std::async(std::launch::async, [&] { return exchange(*sock, "2 never\n", c.wait, reply); });
        // Far beyond the wait and far short of the earlier time-out: only a wait that kept the
        // earlier time-out gets near it.
        const bool ended = read.wait_for(10s) == std::future_status::ready;
        if (!ended) sock->shutdown();
        EXPECT_EQ(read.get(), net::IoStatus::timeout) << c.what;
        EXPECT_TRUE(ended) << c.what << ": the wait outlived its deadline";
    }
}

TEST(SocketTimeouts, AReplyAfterTheSetTimeOutButBeforeTheDeadlineIsRead) {
    // The first exchange leaves a system time-out a little under 1.2 s; the second, with a deadline
    // of 1.35 s, keeps it, so its wait wakes before the reply that comes at about 1.2 s and must go on
    // waiting for the rest of its deadline.
    DelayedEcho peer;
    auto sock = connect_to(peer);
    ASSERT_TRUE(sock);
    std::string reply;
    ASSERT_EQ(exchange(*sock, "1\n", 1.2, reply), net::IoStatus::ok);
    const std::uint64_t sets = sock->timeout_sets();
    EXPECT_EQ(exchange(*sock, "2 1200\n", 1.35, reply), net::IoStatus::ok);
    EXPECT_EQ(reply, "2 OK\n");
    EXPECT_EQ(sock->timeout_sets(), sets) << "the second exchange was meant to keep the first one's time-out";
}

}  // namespace
}  // namespace corvel
