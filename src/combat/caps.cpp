#include "combat/caps.h"

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "navigation/goposition.h"
#include "shared_state/shared_state.h"

namespace corvel::combat {

std::string fight_cap_verdict(double elapsed, double since_progress, double cap, double hard_mult) {
    if (elapsed <= cap) return "";
    if (since_progress >= cap) return "stalled";
    if (hard_mult > 0 && elapsed > cap * hard_mult) return "hard";
    return "";
}

std::pair<long long, long long> flee_thresholds() {
    if (!config::get_bool("combat_flee_enabled", false)) return {0, 0};
    long long flee = config::get_int("combat_flee_hp", 0);
    if (flee <= 0) {
        const long long min_hp = config::get_int("min_hp", 25000);
        flee = config::get_int("heal_panic_hp", std::max<long long>(1, min_hp / 2));
    }
    long long resume = config::get_int("combat_flee_resume_hp", 0);
    if (resume <= 0) resume = static_cast<long long>(static_cast<double>(flee) * 1.5);
    return {flee, resume};
}

HpReading hp_reading_safe() {
    try {
        return hp_reading_hook()();
    } catch (const std::exception&) {
        quiet_error_here("combat", "read the HP reading");
        return HpReading{};
    }
}

void emergency_retreat(const CombatLog& clog) {
    if (shared_state::pause_background.is_set()) return;
    const CombatLog log = clog ? clog : CombatLog([](std::string_view tag, std::string_view msg, const logger::Speak& sp) {
        logger::log(tag, msg, sp);
    });
    const std::string mode = text::lower(text::strip(config::get("combat_flee_mode", "off")));
    if (mode != "run") {
        log("combat",
            "EMERGENCY FLEE: HP in the panic band \u2014 combat held off until HP recovers (combat_flee_mode=off)",
            {.also_speak = true, .speak_text = "Health critical. Backing off."});
        return;
    }
    const long long tiles = config::get_int("combat_flee_tiles", 25);
    std::optional<TilePos> tile;
    try {
        tile = retreat_tile_hook()(static_cast<int>(tiles));
    } catch (const std::exception&) {
        quiet_error_here("combat", "find a retreat tile");  // no tile: combat stays off instead
    }
    if (!tile) {
        log("combat", "EMERGENCY FLEE: no retreat tile computable \u2014 combat is off until HP recovers",
            {.also_speak = true, .speak_text = "Health critical. Backing off."});
        return;
    }
    log("combat",
        "EMERGENCY FLEE: retreating to " + std::to_string(tile->x) + "," + std::to_string(tile->y) + " (" +
            std::to_string(tiles) + " tiles) while potions catch up",
        {.also_speak = true, .speak_text = "Health critical. Running away."});
    try {
        navigation::goposition(tile->x, tile->y, std::nullopt, static_cast<double>(std::max<long long>(20, tiles)));
    } catch (const std::exception&) {
        const ErrorDescription d = describe_current();
        log("combat", "flee walk error: " + d.kind + ": " + d.message, {});
    }
}

}  // namespace corvel::combat
