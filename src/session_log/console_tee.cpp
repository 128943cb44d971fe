#include "session_log/console_tee.h"

#include <array>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "base/regex.h"
#include "base/text.h"
#include "session_log/session_log.h"

namespace corvel::session_log {

namespace {

// Lines that are feedback for the user: the speech fallback's copies and the desktop client's status.
constexpr std::array<std::string_view, 2> kDropPrefixes = {"[speak]", "[status]"};

const Regex& leading_stamp() {
    static const Regex& re = *new Regex(R"(^\d\d:\d\d:\d\d(?:\.\d+)?\s+)");
    return re;
}

}  // namespace

long ConsoleTee::write(std::string_view text) {
    if (inner_) {
        try {
            inner_(text);
        } catch (const ScriptExit&) {
            throw;  // Ctrl-C while printing still ends the run
        } catch (...) {
            // The console copy failing must not cost the session-log copy, nor the caller; and it says
            // nothing, since a line about it would come back through this very tee.
        }
    }
    mirror(text);
    if (text.empty()) return 0;
    try {
        return static_cast<long>(text::cp_length(text));
    } catch (const std::exception&) {
        return static_cast<long>(text.size());  // the length is a courtesy to the caller: bytes serve
    }
}

void ConsoleTee::mirror(std::string_view text) {
    try {
        const std::thread::id tid = std::this_thread::get_id();
        std::lock_guard g(detail::lock());
        auto it = bufs_.find(tid);
        std::string buf = it == bufs_.end() ? std::string() : std::move(it->second);
        buf.append(text);
        size_t nl = buf.find('\n');
        if (nl == std::string::npos) {
            if (it == bufs_.end()) {
                if (!buf.empty()) bufs_.emplace(tid, std::move(buf));
            } else {
                it->second = std::move(buf);
            }
            return;
        }
        size_t last_nl = buf.rfind('\n');
        std::string rest = buf.substr(last_nl + 1);
        if (rest.empty()) {
            if (it != bufs_.end()) bufs_.erase(it);
        } else if (it == bufs_.end()) {
            bufs_.emplace(tid, std::move(rest));
        } else {
            it->second = std::move(rest);
        }
        size_t from = 0;
        for (;;) {
            size_t end = buf.find('\n', from);
            if (end == std::string::npos || end > last_nl) break;
            try {
                write_line(std::string_view(buf).substr(from, end - from));
            } catch (const std::exception&) {
                // A line the file refused is missing from it; saying so would print through this tee
                // under the session-log lock.
            }
            from = end + 1;
        }
    } catch (const ScriptExit&) {
        throw;  // an interrupt while waiting for the lock reaches the script
    } catch (const std::exception&) {
        // A logging fault must never reach the code that printed, and cannot be logged from here:
        // the line would come back through this tee.
    }
}

void ConsoleTee::drain() {
    std::vector<std::thread::id> ids;
    ids.reserve(bufs_.size());
    for (const auto& [tid, _] : bufs_) ids.push_back(tid);
    for (const auto& tid : ids) {
        auto it = bufs_.find(tid);
        if (it == bufs_.end()) continue;
        std::string text = std::move(it->second);
        bufs_.erase(it);
        if (!text.empty()) write_line(text);
    }
}

bool ConsoleTee::has_unfinished() const {
    std::lock_guard g(detail::lock());
    return bufs_.count(std::this_thread::get_id()) != 0;
}

void write_line(std::string_view line) {
    if (!detail::session_open()) return;
    const Regex& stamp_re = leading_stamp();
    auto stamp = stamp_re.match(line);
    std::string_view probe = line;
    if (stamp) probe = probe.substr(static_cast<size_t>(stamp->byte_span().second));
    const std::string probe_text = text::lstrip(probe);
    for (auto prefix : kDropPrefixes) {
        if (text::starts_with(probe_text, prefix)) return;
    }
    if (stamp) {
        detail::append_session_line(line);
        return;
    }
    std::string out = clock::time_of_day_ms();
    out.append("  ").append(line);
    detail::append_session_line(out);
}

void flush_tees() {
    for (const auto& tee : detail::tees_locked()) {
        try {
            tee->drain();
        } catch (const std::exception&) {
            // The next tee is still drained; the caller holds the session-log lock, so nothing is logged.
        }
    }
}

}  // namespace corvel::session_log
