#pragma once
// The one logger of the system: levels, profiles, exact-repeat drop, throttled and change-only
// lines, the rotating root log "corvel.log" and optional spoken copies.
//
//   logger::log("nav", "route found", {.also_speak = true});
//   logger::log_every("nav", "no movement", "nav.nomove", 10.0);
//   logger::log_changed("health", fmt::format("hp {}", hp), "health.hp", std::to_string(hp));
#include <optional>
#include <string>
#include <string_view>

namespace corvel::logger {

inline constexpr int ERROR = 10;
inline constexpr int EVENT = 20;
inline constexpr int INFO = 30;
inline constexpr int TRACE = 40;

// A level given as its number or its name ("error", "Event", ...; an unknown name reads as INFO).
struct Level {
    int value;
    Level(int v) : value(v) {}
    Level(const char* name);
    Level(std::string_view name);
    Level(const std::string& name) : Level(std::string_view(name)) {}
};

struct Speak {
    bool also_speak = false;
    std::optional<std::string> speak_text{};  // an initializer keeps {.also_speak = true} free of -Wextra noise
};

void log(std::string_view tag, std::string_view message, const Speak& speak = {}, Level level = EVENT);
void log(std::string_view tag, std::string_view message, Level level);

// key empty = the tag. Returns whether the line was emitted.
bool log_every(std::string_view tag, std::string_view message, std::string_view key = {}, double gap = 10.0,
               Level level = INFO, const Speak& speak = {});
// value: the compared value in a stable text form (callers pass e.g. fmt::format("{},{}", x, y)).
bool log_changed(std::string_view tag, std::string_view message, std::string_view key, std::string_view value,
                 double gap = 60.0, Level level = INFO);

void flush(std::string_view reason = {});

// Makes the logger the sink of quiet background errors (base/quiet.h): an INFO line
// "<step> failed: <error>" under the step's tag, at most once per tag and step a minute.
void install_hooks();
std::string summary(int top = 8);
void reset();

}  // namespace corvel::logger
