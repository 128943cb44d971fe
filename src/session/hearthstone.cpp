#include "session/hearthstone.h"

#include <exception>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "session/log_line.h"
#include "memsafe/memsafe.h"
#include "navigation/position.h"
#include "restock/restock.h"

namespace corvel::session {

bool use_hearthstone(double wait_map_change) {
    const std::string key = text::strip(config::get("hearthstone_key", ""));
    if (key.empty()) return false;
    const std::string item = text::strip(config::get("hearthstone_item", "Hearthstone"));
    if (restock::hotkey_item_unbound(item)) {
        log_line("boss", item +
                     " is not bound to a key this session \u2014 walking out of the boss map instead of pressing a key "
                     "that cannot do anything and waiting beside the boss",
                 "No hearthstone bound. Walking out.");
        return false;
    }
    if (restock::hotkey_item_missing(item)) {
        log_line("boss", "no " + item +
                     " left (it was used on an earlier escape) \u2014 walking out of the boss map instead of waiting "
                     "for a teleport that cannot happen",
                 "No hearthstone. Walking out.");
        return false;
    }
    const std::string start_map = navigation::current_map();
    try {
        memsafe::note_transition("hearthstone teleport", HEARTHSTONE_SETTLE);
    } catch (const std::exception&) {
        // the read gate is a precaution; the teleport does not depend on it
    }
    keyboard::keypress(key);
    log_line("boss", "Hearthstone pressed (key " + text::repr(key) + ") \u2014 teleporting to town", "Using Hearthstone.");
    const double cast_grace = config::get_float("hearthstone_cast_grace", 3.5);
    const double t0 = clock::monotonic();
    const double deadline = t0 + wait_map_change;
    while (clock::monotonic() < deadline) {
        clock::sleep(HEARTHSTONE_PASS);
        if (clock::monotonic() - t0 >= cast_grace) keyboard::keypress("e");  // no key during the cast: it cancels
        const std::string cur = navigation::current_map();
        if (!cur.empty() && !start_map.empty() && text::lower(cur) != text::lower(start_map)) {
            log_line("boss", "Hearthstone landed on " + text::repr(cur));
            return true;
        }
    }
    log_line("boss", "Hearthstone: map did not change within the timeout \u2014 will walk out instead");
    return false;
}

}  // namespace corvel::session
