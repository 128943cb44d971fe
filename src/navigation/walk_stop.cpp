// What a walking leg does after its poll: a fresh poll that saw the character move (or not yet long
// enough still), a poll that brought no reading, and a confirmed stop (the first looks for a menu in
// front of the world, then lets go of every held key and tries again; a later one is a refused step,
// walk_refused.cpp).
#include <fmt/format.h>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/blind_recovery.h"
#include "navigation/hooks.h"
#include "navigation/menu_in_front.h"
#include "navigation/walk_leg.h"
#include "navigation/walk_leg_internal.h"
#include "navigation/walk_state.h"
#include "navigation/wall_queries.h"

namespace corvel::navigation::detail {

Next on_moving_poll(Leg& leg) {
    leg.stuck = 0;
    leg.obstacle_heard = false;
    logger::log_every("nav", fmt::format("moved to ({},{})", leg.cx, leg.cy), "nav.moved", 5.0);
    forget_recent_obstacle(leg.cx, leg.cy);
    quietly("nav", "record a walked tile", [&] { record_walkable_hook()(leg.cx, leg.cy); });
    return Next::turn;
}

Next on_silent_poll(Leg& leg) {
    if (repair_active_hook()() || nav_paused_hook()()) return Next::turn;
    const double now = clock::monotonic();
    if (!leg.no_reply_since) {
        leg.no_reply_since = now;
        return Next::turn;
    }
    if (now - *leg.no_reply_since < NO_REPLY_TIMEOUT) return Next::turn;
    console::print(fmt::format("[nav] no position feedback for 10.0s at last-known ({},{}) \u2014 aborting walk to replan",
                               leg.cx, leg.cy));
    blind_recovery();
    return Next::end;
}

Next on_confirmed_stop(Leg& leg) {
    if (!leg.tried_unstick) {
        // A menu in front takes the direction keys: nothing here is a wall or a refused step.
        leg.keys.release();
        switch (clear_menu_in_front(leg.cx, leg.cy)) {
            case MenuInFront::closed:
                leg.stuck = 0;
                leg.last_change_t = clock::monotonic();
                return Next::turn;
            case MenuInFront::stays:
                return Next::end;
            case MenuInFront::none:
                break;
        }
        leg.tried_unstick = true;
        std::vector<std::string> released;
        try {
            released = keyboard::release_all();
        } catch (const std::exception&) {
            quiet_error_here("nav", "release every held key");
        }
        std::string line = fmt::format("not moving at ({},{}) \u2014 releasing every held key before calling it a wall",
                                       leg.cx, leg.cy);
        if (!released.empty()) line += " (was holding " + text::join(released, ", ") + ")";
        logger::log("nav", line);
        leg.keys.release();
        leg.stuck = 0;
        return Next::turn;
    }
    return on_refused_step(leg);
}

}  // namespace corvel::navigation::detail
