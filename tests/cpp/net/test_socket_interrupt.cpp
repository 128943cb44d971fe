// A read that waits for bytes without limit still ends on the host's interrupt on the watched thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/errors.h"
#include "base/interrupt.h"
#include "net/socket.h"

namespace corvel {
namespace {

// A listener that never accepts: a connection to it completes and never sees a byte.
struct SilentPeer {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    SilentPeer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(fd); }
};

TEST(SocketInterrupt, AReadWithoutLimitEndsOnTheInterrupt) {
    SilentPeer peer;
    auto sock = net::TcpSocket::connect("127.0.0.1", peer.port, 2.0);
    ASSERT_TRUE(sock);
    sock->set_timeout(-1);
    int checks = 0;
    interrupt::watch_thread(std::this_thread::get_id());
    {
        auto host = interrupt::check_hook().install([&] {
            if (++checks == 3) throw HostInterrupt(ForeignError("KeyboardInterrupt", "", ""));
        });
        std::string line;
        EXPECT_THROW(sock->read_line(line), HostInterrupt);
    }
    interrupt::watch_thread({});
    EXPECT_EQ(checks, 3);
}

TEST(SocketInterrupt, AReadOnAnotherThreadKeepsItsTimeOut) {
    SilentPeer peer;
    auto sock = net::TcpSocket::connect("127.0.0.1", peer.port, 2.0);
    ASSERT_TRUE(sock);
    sock->set_timeout(0.3);
    int checks = 0;
    auto host = interrupt::check_hook().install([&] { ++checks; });
    interrupt::watch_thread(std::this_thread::get_id());
    net::IoStatus st = net::IoStatus::ok;
    std::thread([&] {
        std::string line;
        st = sock->read_line(line);
    }).join();
    interrupt::watch_thread({});
    EXPECT_EQ(st, net::IoStatus::timeout);
    EXPECT_EQ(checks, 0);
}

}  // namespace
}  // namespace corvel
