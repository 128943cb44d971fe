#pragma once
// The waits of session life's flows: every one in slices of the run's abort pump, on the system's
// clock (so a manual clock moves them in tests).
#include <optional>
#include <string>

#include "base/regex.h"

namespace corvel::session::detail {

// Sleeps `seconds` in slices of at most 0.1 s, calling the abort pump before each.
void pause_for(double seconds);

// The first game line the pattern is found in: among the lines of the last `lookback` seconds
// (when above 0), else among the lines spoken from now on, within `timeout` seconds; none after.
std::optional<std::string> wait_line(const Regex& pattern, double timeout, double lookback = 0.0);

}  // namespace corvel::session::detail
