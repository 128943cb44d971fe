#pragma once
// Test helpers for console output: a recording sink and a pipe standing in for fd 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"

namespace corvel::testing {

// Reads what is written to fd 1 while it lives.
class Fd1Capture {
public:
    Fd1Capture() {
        std::fflush(stdout);
        if (::pipe(fds_) != 0) std::abort();
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = ::dup(1);
        ::dup2(fds_[1], 1);
    }
    ~Fd1Capture() { restore(); }
    // Restores fd 1 and returns everything written to it.
    std::string finish() {
        restore();
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, 1);
        ::close(saved_);
        ::close(fds_[1]);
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
