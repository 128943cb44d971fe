// Winsock 2 under net::TcpSocket. Winsock starts with the first socket and stays up for the process.
#include "net/socket_os.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/interrupt.h"

namespace corvel::net::os {

namespace {

SOCKET socket_of(long long handle) { return static_cast<SOCKET>(handle); }

std::string error_text(int err) { return std::system_category().message(err); }

bool winsock_ready(std::string& why) {
    // state kept: the system's socket library starts once per process
    static int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) why = "no sockets: " + error_text(started);
    return started == 0;
}

timeval to_timeval(double seconds) {
    timeval tv{};
    if (seconds <= 0.0) return tv;
    const double whole = std::floor(seconds);
    tv.tv_sec = static_cast<long>(std::min(whole, 1e8));
    tv.tv_usec = static_cast<long>((seconds - whole) * 1e6);
    return tv;
}

// select() for reading (or writing; a failed connect shows among the exceptions) up to `timeout`
// seconds (negative: no limit), in slices on the watched thread. > 0: ready, 0: timed out, < 0: error.
int select_sliced(SOCKET s, bool for_write, double timeout) {
    int result = 0;
    interrupt::wait_in_slices(timeout, [&](double slice) {
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval tv = to_timeval(slice);
        result = ::select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed,
                          slice < 0 ? nullptr : &tv);
        if (result == SOCKET_ERROR) result = ::WSAGetLastError() == WSAEINTR ? 0 : -1;
        return result != 0;
    });
    return result;
}

bool set_blocking(SOCKET s, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

// Non-blocking connect bounded by select; the socket is blocking again on success.
SOCKET connect_one(const addrinfo* ai, double timeout, std::string& why) {
    SOCKET s = ::WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        why = error_text(::WSAGetLastError());
        return INVALID_SOCKET;
    }
    auto give_up = [&](const std::string& reason) {
        why = reason;
        ::closesocket(s);
        return INVALID_SOCKET;
    };
    if (!set_blocking(s, false)) return give_up(error_text(::WSAGetLastError()));
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        const int err = ::WSAGetLastError();
        if (err != WSAEWOULDBLOCK) return give_up(error_text(err));
        const int n = select_sliced(s, true, timeout);
        if (n == 0) return give_up("timed out");
        if (n < 0) return give_up(error_text(::WSAGetLastError()));
        int so_error = 0;
        int len = sizeof so_error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0)
            so_error = ::WSAGetLastError();
        if (so_error != 0) return give_up(error_text(so_error));
    }
    if (!set_blocking(s, true)) return give_up(error_text(::WSAGetLastError()));
    return s;
}

long outcome(int n) {
    if (n != SOCKET_ERROR) return n;
    const int err = ::WSAGetLastError();
    if (err == WSAEINTR) return kInterrupted;
    if (err == WSAEWOULDBLOCK || err == WSAETIMEDOUT) return kWouldBlock;
    return kFailed;
}

int chunk(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

long long connect(const std::string& host, int port, double timeout, std::string& why) {
    if (!winsock_ready(why)) return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        why = fmt::format("name not resolved: {}", error_text(rc));
        return -1;
    }
    SOCKET s = INVALID_SOCKET;
    for (const addrinfo* ai = list; ai != nullptr && s == INVALID_SOCKET; ai = ai->ai_next)
        s = connect_one(ai, timeout, why);
    ::freeaddrinfo(list);
    return s == INVALID_SOCKET ? -1 : static_cast<long long>(s);
}

void close(long long handle) noexcept { ::closesocket(socket_of(handle)); }

void shutdown(long long handle) noexcept { ::shutdown(socket_of(handle), SD_BOTH); }

bool set_nodelay(long long handle, bool on) {
    const BOOL v = on ? TRUE : FALSE;
    return ::setsockopt(socket_of(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

bool set_system_timeout(long long handle, bool receive, double seconds) {
    // Milliseconds; 0 means no limit, so the smallest real wait is one. Rounded down, never past the wait.
    DWORD ms = 0;
    if (seconds >= 0) ms = static_cast<DWORD>(std::max(1.0, std::min(std::floor(seconds * 1000.0), 4.0e9)));
    return ::setsockopt(socket_of(handle), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO,
                        reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

int wait(long long handle, bool for_write, double timeout) { return select_sliced(socket_of(handle), for_write, timeout); }

bool readable_now(long long handle) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket_of(handle), &ready);
    FD_SET(socket_of(handle), &failed);
    timeval none{};
    return ::select(0, &ready, nullptr, &failed, &none) != 0;  // an error reads as readable too
}

long send_some(long long handle, const char* data, std::size_t size) {
    return outcome(::send(socket_of(handle), data, chunk(size), 0));
}

long receive_some(long long handle, char* out, std::size_t size) {
    return outcome(::recv(socket_of(handle), out, chunk(size), 0));
}

}  // namespace corvel::net::os
