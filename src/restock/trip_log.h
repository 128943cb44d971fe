#pragma once
// The trip's log lines and the guarded steps its phases share.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/quiet.h"
#include "logger/logger.h"
#include "speak/speak.h"

namespace corvel::restock::detail {

// A line under `tag`, spoken too when `spoken` is given; a failing logger never reaches the trip.
inline void trip_log(const std::string& message, std::optional<std::string> spoken = std::nullopt,
                     const char* tag = "restock") {
    quietly(tag, "trip line", [&] {
        logger::log(tag, message, {.also_speak = spoken.has_value(), .speak_text = std::move(spoken)});
    });
}

inline void trip_say(const std::string& text) {
    quietly("restock", "trip speech", [&] { speak::speak(text); });
}

// A step whose ordinary errors the trip ignores; the run's exit (not a std::exception) passes.
template <class F>
bool guarded_step(F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace corvel::restock::detail
