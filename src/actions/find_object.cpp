#include "actions/find_object.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "shared_state/errands.h"
#include "actions/listen.h"
#include "actions/menu_hooks.h"
#include "actions/npc_approach.h"
#include "actions/npc_range.h"
#include "actions/panels.h"
#include "actions/radar.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speech/speech.h"

namespace corvel::actions {

namespace {

bool has_yard(const std::string& t) { return text::contains(text::lower(t), "yard"); }

int chebyshev(TilePos a, TilePos b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

struct Search {
    std::string name;
    Regex pattern;
    config::List keys;

    bool names_it(const std::string& line) const { return pattern.search(line).has_value(); }

    std::optional<std::string> press_and_read(const std::string& key) const {
        return press_and_listen(key, RADAR_REPLY_WINDOW,
                                [this](const std::string& t) { return names_it(t) || has_yard(t); });
    }

    // Passes over the target-cycle keys until a line names the thing or the deadline comes; a key is
    // done when its first line comes round again (the same text exactly: a new distance is a new line).
    std::optional<std::string> radar_scan(double deadline) const {
        if (keys.empty()) return std::nullopt;
        while (clock::monotonic() < deadline) {
            for (const std::string& key : keys) {
                if (clock::monotonic() >= deadline) return std::nullopt;
                std::optional<std::string> first;
                for (int press = 0; press < RADAR_KEY_PRESSES && clock::monotonic() < deadline; ++press) {
                    if (shared_state::errand_ends_here()) return std::nullopt;  // no radar key into a respawn menu
                    const std::optional<std::string> reply = press_and_read(key);
                    if (!reply) continue;
                    if (names_it(*reply)) return reply;
                    if (!first) first = reply;
                    else if (*reply == *first) break;
                }
            }
        }
        return std::nullopt;
    }
};

// Whether any radar distance was spoken since `since`: the list was not empty, the name just is not
// on it.
bool radar_spoke_since(double since) {
    try {
        for (const speech::Utterance& u : speech::utterances_since(since))
            if (has_yard(u.text)) return true;
    } catch (const std::exception&) {  // an unreadable history is "nothing heard", which steps the mode
    }
    return false;
}

std::optional<std::string> radar_sweeps(const Search& s, double deadline) {
    for (int sweeps = 0; sweeps < RADAR_SWEEPS && clock::monotonic() < deadline;) {
        const double start = clock::monotonic();
        const double end = std::min(deadline, start + std::max(RADAR_SWEEP_MIN, (deadline - start) / 4.0));
        if (auto hit = s.radar_scan(end)) return hit;
        if (radar_spoke_since(start)) return std::nullopt;
        ++sweeps;
        if (shared_state::errand_ends_here()) return std::nullopt;
        if (sweeps < RADAR_SWEEPS && clock::monotonic() < deadline) {
            logger::log("nav", "a full radar sweep named nothing at all — the radar is pointed at an empty list, "
                               "not missing " + text::repr(s.name) + ". Stepping to the next mode (" +
                                   std::to_string(sweeps) + " of 3).");
            keyboard::keypress("v");
            clock::sleep(RADAR_MODE_SETTLE);
        }
    }
    return std::nullopt;
}

bool mob_vision_fallback(const Search& s, double timeout, double deadline, bool npc_mode) {
    const std::string q = text::repr(s.name);
    if (!npc_tile_by_name(s.name)) return false;
    logger::log("nav", "radar search missed " + q + " but mob-vision sees it nearby — retrying the select");
    if (ensure_no_panels())
        logger::log("nav", "cleared every leftover panel (the game menu answered the last Escape) — rescanning "
                           "on a clean world");
    else
        logger::log("nav", "four Escapes and the game menu never spoke — speech may be lagging; rescanning anyway");
    if (shared_state::errand_ends_here()) return false;  // the radar's V would go into the respawn menu
    if (npc_mode) enable_npcs_mode(true);
    if (auto hit = s.radar_scan(clock::monotonic() + std::min(timeout, RADAR_RESCAN_MAX)))
        return close_enough_to_interact(s.name, *hit, deadline);

    const std::optional<TilePos> target = npc_tile_by_name(s.name);
    TilePos here = shared_state::current_position();
    if (!target || here.x == 0 || here.y == 0) return false;
    int dist = chebyshev(here, *target);
    if (dist > MOB_VISION_WALK_OVER) return false;
    if (shared_state::errand_ends_here()) return false;  // saves the walk beside it and the menu
    if (dist > MOB_VISION_WALK_TOL) {
        logger::log("nav", "radar is mute; mob-vision puts " + q + " " + std::to_string(dist) +
                               " tiles away — walking beside it first, because Enter from here does nothing");
        try {
            {
                // The walker holds still while the menu pause is set: hand this thread's shares back.
                auto released = shared_state::background_pause_released();
                go_near(target->x, target->y, s.name, MOB_VISION_WALK_TOL);
            }
            dist = chebyshev(shared_state::current_position(), *target);
        } catch (const std::exception&) {
            logger::log("nav", "could not walk to " + q + ": " + describe_current().printable);
        }
    }
    if (dist <= MOB_VISION_TRUST_NEAR) {
        logger::log("nav", "radar is mute but mob-vision has " + q + " " + std::to_string(dist) +
                               " tiles away — trusting memory and interacting directly (the menu check will verify)");
        return true;
    }
    logger::log("nav", "could not get beside " + q + " (still " + std::to_string(dist) +
                           " tiles away) — not pressing Enter into empty air");
    return false;
}

bool find_object_by_radar(const std::string& name, long long /*depth: kept for callers, unused*/, double timeout,
                          const std::optional<std::string>& mode) {
    const bool npc_mode = mode && *mode == "npc";
    bool mode_ok = true;
    if (npc_mode) {
        mode_ok = enable_npcs_mode() || enable_npcs_mode(true);
        if (!mode_ok)
            logger::log("nav", "could not confirm the radar is on NPCs mode — skipping the radar scan for " +
                                   text::repr(name) + " and going by mob-vision directly");
    }
    const Search s{name, Regex(regex_escape(name), Regex::IGNORECASE),
                   config::get_list("nav_keys", "|", {"k", "o", ";", "l"})};
    const double deadline = clock::monotonic() + timeout;

    if (mode_ok)
        if (auto hit = radar_sweeps(s, deadline)) return close_enough_to_interact(name, *hit, deadline);
    // A death that ended the sweeps ends the call: every step of the fallback presses keys or walks.
    if (shared_state::errand_ends_here()) return false;

    try {
        return mob_vision_fallback(s, timeout, deadline, npc_mode);
    } catch (const std::exception&) {
        quiet_error_here("nav", "find an object by mob vision");
        return false;
    }
}

}  // namespace

CORVEL_HOOK(find_object_hook, bool(const std::string&, long long, double, const std::optional<std::string>&),
            find_object_by_radar)

bool find_object(const std::string& name, long long depth, double timeout, const std::optional<std::string>& mode) {
    return find_object_hook()(name, depth, timeout, mode);
}

}  // namespace corvel::actions
