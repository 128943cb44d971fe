// The fallbacks of health's upward calls (see hooks.h).
#include "health/hooks.h"

#include <algorithm>
#include <optional>

#include "actions/hooks.h"
#include "health/healer_channel.h"
#include "health/health.h"
#include "health/readings.h"
#include "keyboard/keyboard.h"

namespace corvel::health {

CORVEL_HOOK(stop_run_hook, void(), [] { stop(); })
CORVEL_HOOK(ensure_tab_for_hook, std::string(std::string_view), [](std::string_view key) { return std::string(key); })
CORVEL_HOOK(held_cast_hook, void(std::string_view, double), [](std::string_view key, double hold) {
    keyboard::keypress(key, std::nullopt, std::max(0.1, hold));
})
CORVEL_HOOK(release_hazard_hold_hook, void(), [] {})

void install_hooks() {
    // Combat's fight caps and flee floors read the character's HP as health last stored it.
    actions::hp_reading_hook().set([] {
        const HpReading r = hp_reading();
        return actions::HpReading{r.hp, r.age};
    });
    // The fight idles while the healer channel restores the character.
    actions::healer_recovery_hook().set([] { return healer_recovery_active(); });
}

}  // namespace corvel::health
