#include "patrol/hazard_watch.h"

#include <cctype>
#include <climits>
#include <exception>
#include <string_view>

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

namespace {

// Whether `needle` (already lower-cased) occurs in `text` ignoring case; no allocation for ASCII text.
bool contains_ignoring_case(std::string_view text, const std::string& needle) {
    for (const unsigned char c : text)
        if (c >= 0x80) return text::lower(text).find(needle) != std::string::npos;
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + k]))) == needle[k])
            ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

void notify_position(long long x, long long y, const std::string& region) {
    if (!hazard_running()) return;
    // The zone walk first: on almost every line the tile is in no zone and nothing else is asked.
    if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return;
    const int tx = static_cast<int>(x), ty = static_cast<int>(y);
    if (!in_any_zone_now(tx, ty)) return;
    const auto& zones = armed_zones_now();
    const TileRect* hit = nullptr;
    for (const auto& z : zones)
        if (z.contains(tx, ty)) {
            hit = &z;
            break;
        }
    if (const auto armed_for = internal::state().hazard_region_lower.load())
        if (!contains_ignoring_case(region, *armed_for)) return;
    if (internal::state().hazard_escape.busy()) return;
    const TileRect rect = *hit;
    threads::start_daemon("corvel-hazard-escape", [rect, tx, ty] { do_escape(rect, tx, ty); });
}

void release_hazard_hold() { set_hazard_combat_suppressed(false); }

}  // namespace corvel::patrol
