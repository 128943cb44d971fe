#pragma once
// The session's log lines under their tag, spoken too when a spoken text is given.
#include <string>
#include <string_view>

#include "logger/logger.h"

namespace corvel::session {

inline void log_line(std::string_view tag, const std::string& message, const std::string& spoken = {}) {
    logger::Speak sp;
    if (!spoken.empty()) sp = {.also_speak = true, .speak_text = spoken};
    logger::log(tag, message, sp);
}

}  // namespace corvel::session
