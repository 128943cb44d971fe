#pragma once
// The hotkey book's log line and the name forms its messages share.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/quiet.h"
#include "base/text.h"
#include "logger/logger.h"

namespace corvel::restock::detail {

// A "hotkey" line, spoken too when `spoken` is given.
inline void hlog(const std::string& message, std::optional<std::string> spoken = std::nullopt) {
    quietly("hotkey", "hotkey line", [&] {
        logger::log("hotkey", message, {.also_speak = spoken.has_value(), .speak_text = std::move(spoken)});
    });
}

inline std::string lowered(std::string_view s) { return text::lower(text::strip(s)); }

inline std::string joined(const std::set<std::string>& names) { return text::join({names.begin(), names.end()}, ", "); }

}  // namespace corvel::restock::detail
