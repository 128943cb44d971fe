#include "closing_listener.h"

#include <winsock2.h>

namespace corvel::testing {

ClosingListener::ClosingListener() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return;
    handle_ = static_cast<long long>(s);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int n = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return;
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this, s] {
        while (!stop_.load()) {
            WSAPOLLFD p{s, POLLRDNORM, 0};
            if (::WSAPoll(&p, 1, 200) > 0) {
                const SOCKET c = ::accept(s, nullptr, nullptr);
                if (c != INVALID_SOCKET) ::closesocket(c);
            }
        }
    });
}

ClosingListener::~ClosingListener() {
    stop_.store(true);
    if (acceptor_.joinable()) acceptor_.join();
    if (handle_ >= 0) ::closesocket(static_cast<SOCKET>(handle_));
}

}  // namespace corvel::testing
