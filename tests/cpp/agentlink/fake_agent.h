#pragma once
// A scripted stand-in for the in-game agent on a free loopback port, for the link's unit tests.
//
//   FakeAgent agent;
//   agent.respond([](const FakeAgent::Request& r) { return FakeAgent::lines({r.id + " OK pong"}); });
//   config::set("agent_port", agent.port());
//
// A request channel gets rpc_ready after its greeting (nothing when empty: the agent stays silent);
// every later line is a request, answered with what the responder returns (nullopt: no answer).
// The push channel gets events_ready and then whatever push() sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvel::testing {

class FakeAgent {
public:
    struct Request {
        std::string id;
        std::string method;            // still encoded, as on the wire
        std::vector<std::string> args; // still encoded
        std::string raw;               // the line without its "\n"
        int conn = 0;                  // number of the connection it came on (1 = first accepted)
    };
    using Responder = std::function<std::optional<std::vector<std::string>>(const Request&)>;

    static std::optional<std::vector<std::string>> lines(std::vector<std::string> l) { return l; }
    // The bytes of `partial` without a line feed, then the agent closes the connection.
    static std::optional<std::vector<std::string>> cut_off(std::string partial) {
        return std::vector<std::string>{std::move(partial), kHangUp};
    }
    // Raw `pieces` (no line feed added) sent in turn, 20 ms apart, round and round, until the
    // connection breaks or the agent is destroyed: an agent that keeps a request busy with lines
    // that are not its reply.
    static std::optional<std::vector<std::string>> drip(std::vector<std::string> pieces) {
        pieces.push_back(kDrip);
        return pieces;
    }

    FakeAgent() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeAgent() {
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_fd_);
        drop_all();
        std::vector<std::thread> ts;
        {
            std::lock_guard g(mu_);
            ts.swap(threads_);
        }
        for (auto& t : ts) t.join();
    }

    int port() const { return port_; }

    void respond(Responder r) {
        std::lock_guard g(mu_);
        responder_ = std::move(r);
    }
    void set_rpc_ready(std::string line) {
        std::lock_guard g(mu_);
        rpc_ready_ = std::move(line);
    }
    void set_events_ready(std::string line) {
        std::lock_guard g(mu_);
        events_ready_ = std::move(line);
    }

    std::vector<Request> requests() {
        std::lock_guard g(mu_);
        return requests_;
    }
    int greetings(const std::string& kind) {
        std::lock_guard g(mu_);
        return kind == "rpc" ? rpc_greetings_ : events_greetings_;
    }
    int events_clients() {
        std::lock_guard g(mu_);
        return static_cast<int>(events_fds_.size());
    }
    // Waits until pred() holds (re-checked on every change and every 10 ms).
    bool wait_until(const std::function<bool()>& pred, double seconds = 5.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::unique_lock lk(mu_);
            cv_.wait_for(lk, std::chrono::milliseconds(10));
        }
        return true;
    }

    // Sends one raw line ("\n" added) to every push connection.
    void push(const std::string& line) {
        std::string data = line + "\n";
        std::lock_guard g(mu_);
        for (int fd : events_fds_) ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    }
    // Closes every connection the agent holds; it keeps listening.
    void drop_all() {
        std::lock_guard g(mu_);
        for (int fd : all_fds_) ::shutdown(fd, SHUT_RDWR);
    }

private:
    void accept_loop() {
        while (!stopping_) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard g(mu_);
            all_fds_.push_back(fd);
            int conn = ++conn_count_;
            threads_.emplace_back([this, fd, conn] { serve(fd, conn); });
        }
    }

    static bool read_line(int fd, std::string& buf, std::string& line) {
        for (;;) {
            size_t nl = buf.find('\n');
            if (nl != std::string::npos) {
                line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            char tmp[4096];
            ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<size_t>(n));
        }
    }

    static void send_lines(int fd, const std::vector<std::string>& lines) {
        std::string data;
        for (const auto& l : lines) data += l + "\n";
        ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    }

    void serve(int fd, int conn) {
        std::string buf, line;
        bool events = false;
        if (read_line(fd, buf, line)) {
            {
                // READY goes out before the connection is listed for pushes, under the lock, so no
                // push can overtake it.
                std::lock_guard g(mu_);
                events = line == "HELLO events";
                (events ? events_greetings_ : rpc_greetings_)++;
                const std::string& ready = events ? events_ready_ : rpc_ready_;
                if (!ready.empty()) send_lines(fd, {ready});
                // Only an accepted greeting makes a push client: a refused one is on its way out.
                if (events && ready.rfind("READY", 0) == 0) events_fds_.push_back(fd);
            }
            cv_.notify_all();
            while (read_line(fd, buf, line)) {
                if (events) continue;
                Request r;
                r.raw = line;
                r.conn = conn;
                std::vector<std::string> f;
                size_t start = 0;
                for (;;) {
                    size_t sp = line.find(' ', start);
                    f.push_back(line.substr(start, sp == std::string::npos ? sp : sp - start));
                    if (sp == std::string::npos) break;
                    start = sp + 1;
                }
                ASSERT_FALSE(f.empty());
                r.id = f[0];
                if (f.size() > 1) r.method = f[1];
                for (size_t i = 2; i < f.size(); ++i) r.args.push_back(f[i]);
                Responder resp;
                {
                    std::lock_guard g(mu_);
                    requests_.push_back(r);
                    resp = responder_;
                }
                cv_.notify_all();
                if (!resp) continue;
                auto out = resp(r);
                if (out && out->size() > 1 && out->back() == kDrip) {
                    out->pop_back();
                    for (size_t i = 0; !stopping_; i = (i + 1) % out->size()) {
                        if (::send(fd, (*out)[i].data(), (*out)[i].size(), MSG_NOSIGNAL) < 0) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    break;
                }
                if (out && !out->empty() && out->back() == kHangUp) {
                    out->pop_back();
                    std::string data;
                    for (size_t i = 0; i < out->size(); ++i) data += (i ? "\n" : "") + (*out)[i];
                    ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
                    ::shutdown(fd, SHUT_RDWR);
                    break;
                }
                if (out) send_lines(fd, *out);
            }
        }
        std::lock_guard g(mu_);
        std::erase(events_fds_, fd);
        std::erase(all_fds_, fd);
        ::close(fd);
        cv_.notify_all();
    }

    static constexpr const char* kHangUp = "\x01hang up\x01";
    static constexpr const char* kDrip = "\x01drip\x01";

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::thread> threads_;
    std::vector<int> all_fds_;
    std::vector<int> events_fds_;
    Responder responder_;
    std::string rpc_ready_ = "READY rpc fake-1";
    std::string events_ready_ = "READY events fake-1";
    int conn_count_ = 0;
    int rpc_greetings_ = 0;
    int events_greetings_ = 0;
    std::vector<Request> requests_;
};

}  // namespace corvel::testing
