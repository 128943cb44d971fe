#include "closing_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvel::testing {

ClosingListener::ClosingListener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    handle_ = fd;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return;
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this, fd] {
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c >= 0) ::close(c);
            }
        }
    });
}

ClosingListener::~ClosingListener() {
    stop_.store(true);
    if (acceptor_.joinable()) acceptor_.join();
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace corvel::testing
