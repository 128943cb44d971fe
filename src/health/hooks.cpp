// The fallbacks of health's upward calls (see hooks.h).
#include "health/hooks.h"

#include <algorithm>
#include <optional>

#include "combat/hooks.h"
#include "config/config.h"
#include "health/healer_channel.h"
#include "health/health.h"
#include "health/readings.h"
#include "keyboard/keyboard.h"

namespace corvel::health {

CORVEL_HOOK(ensure_tab_for_hook, std::string(std::string_view), [](std::string_view key) { return std::string(key); })
CORVEL_HOOK(held_cast_hook, void(std::string_view, double), [](std::string_view key, double hold) {
    keyboard::keypress(key, std::nullopt, std::max(0.1, hold));
})
CORVEL_HOOK(release_hazard_hold_hook, void(), [] {})

CORVEL_HOOK(activate_pet_hook, PetActivation(const std::string&), [](const std::string&) { return PetActivation{}; })
CORVEL_HOOK(manual_login_needed_hook, bool(), [] { return false; })
CORVEL_HOOK(request_hotkey_rebind_hook, void(std::string_view), [](std::string_view) {})
CORVEL_HOOK(hotkey_item_missing_hook, bool(std::string_view), [](std::string_view) { return false; })
CORVEL_HOOK(set_restock_combat_paused_hook, void(bool), [](bool) {})
CORVEL_HOOK(town_errands_running_hook, bool(), [] { return false; })
CORVEL_HOOK(request_grocer_restock_hook, void(const std::vector<std::string>&), [](const std::vector<std::string>&) {})
CORVEL_HOOK(repair_item_hook, std::string(), [] { return config::get("repair_item", ""); })

void install_hooks() {
    // Combat's fight caps and flee floors read the character's HP as health last stored it.
    combat::hp_reading_hook().set([] {
        const HpReading r = hp_reading();
        return combat::HpReading{r.hp, r.age};
    });
    // The fight idles while the healer channel restores the character.
    combat::healer_recovery_hook().set([] { return healer_recovery_active(); });
}

}  // namespace corvel::health
