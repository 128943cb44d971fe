#pragma once
// The supervision files' "process" log line and its number form.
#include <exception>
#include <string>

#include "logger/logger.h"

namespace corvel::process::log_lines {

// A "process" line; a line that cannot be written changes nothing the caller concluded.
inline void log_line(const std::string& line, const logger::Speak& speak = {}) {
    try {
        logger::log("process", line, speak);
    } catch (const std::exception&) {
    }
}

inline std::string whole(double seconds) { return std::to_string(static_cast<long long>(seconds)); }

}  // namespace corvel::process::log_lines
