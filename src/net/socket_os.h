#pragma once
// The operating system's sockets under net::TcpSocket (socket.cpp holds what both share):
// socket_posix.cpp, socket_windows.cpp. A handle is the system's socket as a number.
#include <cstddef>
#include <string>

namespace corvel::net::os {

// Resolves host and connects to each of its addresses in turn, each attempt bounded by `timeout`
// seconds (negative: the system's own limit); the socket blocks again once connected. -1 on
// failure, with `why` naming the reason.
long long connect(const std::string& host, int port, double timeout, std::string& why);
void close(long long handle) noexcept;
void shutdown(long long handle) noexcept;
bool set_nodelay(long long handle, bool on);
// The system's receive or send time-out of the socket: negative, none; otherwise at least the
// smallest real wait.
bool set_system_timeout(long long handle, bool receive, double seconds);

// Waits until the socket can be read (or written), up to `timeout` seconds (negative: no limit), in
// slices on the thread that takes interrupts (base/interrupt.h). > 0: ready, 0: timed out, < 0: error.
int wait(long long handle, bool for_write, double timeout);
// Whether a read would find something (or the end of the stream, or an error) at once.
bool readable_now(long long handle);

// One send or receive: the bytes moved (0 from receive: the peer ended the stream), or one of these.
constexpr long kInterrupted = -1;  // a signal came first: try again
constexpr long kWouldBlock = -2;   // the system time-out passed (or nothing to take yet)
constexpr long kFailed = -3;       // any other error
long send_some(long long handle, const char* data, std::size_t size);
long receive_some(long long handle, char* out, std::size_t size);

}  // namespace corvel::net::os
