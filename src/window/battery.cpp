// Mains or battery power and the remaining charge, asked afresh on every call.
#include <exception>

#include "window/window.h"

namespace corvel::window {

std::optional<bool> on_battery() {
    try {
        auto p = platform::get().power_status();
        if (!p) return std::nullopt;
        if (p->ac_line_status == 1) return false;
        if (p->ac_line_status == 0) return true;
        return std::nullopt;
    } catch (const std::exception&) {
        // a power status that cannot be read is "cannot tell", the answer itself
        return std::nullopt;
    }
}

std::optional<int> battery_percent() {
    try {
        auto p = platform::get().power_status();
        if (!p || p->battery_life_percent > 100) return std::nullopt;
        return static_cast<int>(p->battery_life_percent);
    } catch (const std::exception&) {
        // a power status that cannot be read is "cannot tell", the answer itself
        return std::nullopt;
    }
}

}  // namespace corvel::window
