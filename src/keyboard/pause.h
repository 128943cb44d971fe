#pragma once
// The keyboard's own short waits (key delays, a window's settle time): real time, never a test's manual
// clock, so that the game sees the gaps it needs (a sped-up test run shortens them with its game).
#include <chrono>
#include <thread>

#include "base/clock.h"

namespace corvel::keyboard::detail {

inline void sleep_for(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(clock::real_span(seconds));
}

}  // namespace corvel::keyboard::detail
