#pragma once
// The build's calendar version: year.month.day.sequence-of-the-day.
namespace corvel::version {

inline constexpr const char* BOT_VERSION = "2026.09.01.4";

}  // namespace corvel::version
