#pragma once
// A listener on 127.0.0.1 that accepts and closes every connection until it is destroyed:
// closing_listener_posix.cpp, closing_listener_windows.cpp.
#include <atomic>
#include <thread>

namespace corvel::testing {

class ClosingListener {
public:
    ClosingListener();  // port() is 0 when no listener could be made
    ~ClosingListener();
    ClosingListener(const ClosingListener&) = delete;
    ClosingListener& operator=(const ClosingListener&) = delete;
    int port() const { return port_; }

private:
    long long handle_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
};

}  // namespace corvel::testing
