// No C++ test reaches past this computer: the engine's internet probe points at a listener of the
// test binary's own, which accepts and closes every connection (this computer reads as online).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "process/process.h"

namespace {

class LoopbackInternet : public ::testing::Environment {
public:
    void SetUp() override {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(fd_, 64), 0);
        socklen_t n = sizeof a;
        ASSERT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n), 0);
        corvel::process::set_net_probes({{"127.0.0.1", ntohs(a.sin_port)}});
        corvel::process::reset_net_cache();
        acceptor_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 200) > 0) {
                    const int c = ::accept(fd_, nullptr, nullptr);
                    if (c >= 0) ::close(c);
                }
            }
        });
    }
    void TearDown() override {
        stop_.store(true);
        if (acceptor_.joinable()) acceptor_.join();
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
};

[[maybe_unused]] ::testing::Environment* const kLoopbackInternet =
    ::testing::AddGlobalTestEnvironment(new LoopbackInternet);

}  // namespace
