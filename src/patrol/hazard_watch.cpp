#include "patrol/hazard_watch.h"

#include <exception>

#include "base/clock.h"
#include "base/text.h"
#include "base/threads.h"
#include "combat/flags.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "patrol/hazard_escape.h"
#include "patrol/hazard_zones.h"
#include "patrol/state.h"
#include "shared_state/position.h"

namespace corvel::patrol {

TilePos read_position(std::optional<double> max_age) {
    auto& p = shared_state::position();
    const double now = clock::monotonic();
    if (max_age && now - p.last_pos_time.load() < *max_age) return shared_state::current_position();
    const double before = now;
    try {
        keyboard::keypress("e");
        const double deadline = clock::monotonic() + POSITION_REPLY_WAIT;
        while (clock::monotonic() < deadline && !(p.last_pos_time.load() > before)) clock::sleep(POSITION_REPLY_POLL);
    } catch (const std::exception&) {  // no answer is an answer here: the last known tile
    }
    return shared_state::current_position();
}

void update_hazard_combat(long long x, long long y) {
    if (armed_zones()->empty()) return;
    const bool inside = hazard_of(x, y).has_value();
    const bool held = hazard_combat_suppressed();
    const std::string at = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    if (inside && !held) {
        combat::disable_attack();
        set_hazard_combat_suppressed(true);
        logger::log("hazard", "standing in the hazard at " + at + " \u2014 combat off until we are out of it",
                    {.also_speak = true, .speak_text = "In the hazard. Combat off."});
    } else if (!inside && held) {
        combat::enable_attack();
        set_hazard_combat_suppressed(false);
        logger::log("hazard", "out of the hazard at " + at + " \u2014 combat back on",
                    {.also_speak = true, .speak_text = "Out of the hazard. Combat on."});
    }
}

void notify_position(long long x, long long y, const std::string& region) {
    if (!hazard_running()) return;
    const auto zones = armed_zones();
    if (zones->empty()) return;
    if (const auto armed_for = hazard_region())
        if (text::lower(region).find(text::lower(*armed_for)) == std::string::npos) return;
    const auto z = hazard_of(x, y);
    if (!z || internal::state().hazard_escape.busy()) return;
    const TileRect rect = *z;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    threads::start_daemon("corvel-hazard-escape", [rect, ix, iy] { do_escape(rect, ix, iy); });
}

void release_hazard_hold() { set_hazard_combat_suppressed(false); }

}  // namespace corvel::patrol
