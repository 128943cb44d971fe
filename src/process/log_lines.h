#pragma once
// The supervision files' "process" log line and its number form.
#include <atomic>
#include <exception>
#include <string>

#include "base/quiet.h"
#include "base/threads.h"
#include "logger/logger.h"
#include "speak/speak.h"

namespace corvel::process::log_lines {

// A "process" line; a line that cannot be written changes nothing the caller concluded.
inline void log_line(const std::string& line, const logger::Speak& speak = {}) {
    try {
        logger::log("process", line, speak);
    } catch (const std::exception&) {
    }
}

// Hands `text` to the reader on a thread of its own, never joined: a reader whose core froze holds that
// thread, not the recovery that said it (which may hold the recovery lock, and needs that reader
// restarted). A thread that cannot start leaves the line unsaid; the caller's console line holds it.
// The count of such lines not yet handed over (a test waits for it to reach 0 before the next begins).
inline std::atomic<int>& lines_on_their_own_threads() {
    static std::atomic<int> n{0};
    return n;
}

inline void say_on_its_own_thread(const char* thread_name, const std::string& text) {
    ++lines_on_their_own_threads();
    try {
        threads::start_daemon(thread_name, [text] {
            quietly("process", "say a recovery's line", [&] { speak::speak(text); });
            --lines_on_their_own_threads();
        });
    } catch (const std::exception&) {
        --lines_on_their_own_threads();
    }
}

inline std::string whole(double seconds) { return std::to_string(static_cast<long long>(seconds)); }

}  // namespace corvel::process::log_lines
