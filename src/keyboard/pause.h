#pragma once
// The keyboard's own short waits (key delays, a window's settle time): real time, never the test clock,
// so that the game sees the gaps it needs.
#include <chrono>
#include <thread>

namespace corvel::keyboard::detail {

inline void sleep_for(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace corvel::keyboard::detail
