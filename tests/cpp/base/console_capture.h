#pragma once
// Test helpers for console output: a recording sink and a pipe standing in for fd 1.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"

namespace corvel::testing {

namespace fd1 {
#ifdef _WIN32
// Not inherited by programs a test starts, so the reading end sees the end of the stream.
inline int open_pipe(int fds[2]) { return ::_pipe(fds, 1 << 20, _O_BINARY | _O_NOINHERIT); }
inline void reads_never_wait(int) {}  // finish() reads once every writing end is closed
inline int dup(int fd) { return ::_dup(fd); }
inline int dup2(int from, int to) { return ::_dup2(from, to); }
inline int close(int fd) { return ::_close(fd); }
inline int read(int fd, char* buf, unsigned n) { return ::_read(fd, buf, n); }
#else
inline int open_pipe(int fds[2]) { return ::pipe(fds); }
inline void reads_never_wait(int fd) { ::fcntl(fd, F_SETFL, O_NONBLOCK); }
inline int dup(int fd) { return ::dup(fd); }
inline int dup2(int from, int to) { return ::dup2(from, to); }
inline int close(int fd) { return ::close(fd); }
inline ssize_t read(int fd, char* buf, size_t n) { return ::read(fd, buf, n); }
#endif
}  // namespace fd1

// Reads what is written to fd 1 while it lives.
class Fd1Capture {
public:
    Fd1Capture() {
        std::fflush(stdout);
        if (fd1::open_pipe(fds_) != 0) std::abort();
        fd1::reads_never_wait(fds_[0]);
        saved_ = fd1::dup(1);
        fd1::dup2(fds_[1], 1);
    }
    ~Fd1Capture() { restore(); }
    // Restores fd 1 and returns everything written to it.
    std::string finish() {
        restore();
        std::string out;
        char buf[4096];
        for (long n; (n = fd1::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        fd1::dup2(saved_, 1);
        fd1::close(saved_);
        fd1::close(fds_[1]);
        saved_ = -1;
    }
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

// A sink that records each delivery with the thread it ran on.
struct RecordingSink {
    std::mutex m;
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;

    console::Sink sink() {
        return [this](const std::string& text) {
            std::lock_guard lk(m);
            texts.push_back(text);
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::string joined() {
        std::lock_guard lk(m);
        std::string all;
        for (const auto& t : texts) all += t;
        return all;
    }

    // What was recorded less the engine's tagged log lines ("[agent] ..."): in a one-process run a
    // background thread left by an earlier test may still log while a console test records.
    std::string joined_untagged() {
        std::string all = joined(), kept;
        size_t start = 0;
        while (start < all.size()) {
            size_t nl = all.find('\n', start);
            size_t end = nl == std::string::npos ? all.size() : nl + 1;
            if (!is_tagged(all, start)) kept.append(all, start, end - start);
            start = end;
        }
        return kept;
    }

private:
    static bool is_tagged(const std::string& s, size_t at) {
        if (at >= s.size() || s[at] != '[') return false;
        size_t i = at + 1;
        while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
        return i > at + 1 && i + 1 < s.size() && s[i] == ']' && s[i + 1] == ' ';
    }
};

// Leaves the console as a test found it: no sink, no inline check, no context, queue delivered.
struct ConsoleReset {
    ~ConsoleReset() {
        console::flush(5.0);
        console::set_sink(nullptr);
        console::set_inline_check(nullptr);
        console::set_delivery_context(nullptr);
    }
};

}  // namespace corvel::testing
