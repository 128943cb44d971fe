#include "navigation/menu_in_front.h"

#include <fmt/format.h>

#include <exception>

#include "base/quiet.h"
#include "logger/logger.h"

namespace corvel::navigation {

namespace {
constexpr double STAYS_GAP = 60.0;
}  // namespace

MenuInFront clear_menu_in_front(int cx, int cy) {
    MenuInFront found = MenuInFront::none;
    try {
        found = menu_in_front_hook()();
    } catch (const std::exception&) {
        quiet_error_here("nav", "look for a menu in front of the walk");
        return MenuInFront::none;
    }
    if (found == MenuInFront::closed) {
        logger::log("nav",
                    fmt::format("not moving at ({},{}) because a menu was open in front of the world \u2014 the "
                                "direction keys were moving its cursor, not the character. Closed it; walking on.",
                                cx, cy),
                    {.also_speak = true, .speak_text = "A menu was open in front of the walk. Closed it."});
    } else if (found == MenuInFront::stays) {
        logger::log_every("nav",
                          fmt::format("not moving at ({},{}) because a menu is open in front of the world and will "
                                      "not close \u2014 no wall, no creature and no server refusal; the walk cannot "
                                      "go on while it is there",
                                      cx, cy),
                          "nav.menu.stays", STAYS_GAP, logger::EVENT,
                          {.also_speak = true, .speak_text = "A menu is open in front of the walk and will not close."});
    }
    return found;
}

}  // namespace corvel::navigation
