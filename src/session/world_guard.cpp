#include <exception>
#include <string>

#include "logger/logger.h"
#include "navigation/liveness.h"
#include "session/session.h"

namespace corvel::session {

bool world_is_live(std::optional<double> max_age) {
    try {
        return navigation::world_is_live(max_age);
    } catch (const std::exception&) {
        return true;  // a gate that jams shut stops the farm as surely as the fault it guards against
    }
}

bool refuse_if_no_world(std::string_view what) {
    if (world_is_live()) return false;
    try {
        const std::string w(what);
        logger::log_every("world",
                          "not running " + w +
                              ": the game has reported nothing for a while, so this is a login screen or a dead "
                              "client, not a place to press keys. Recovery owns it.",
                          "world.refuse." + w, 60.0);
    } catch (const std::exception&) {
        // The refusal stands without its line.
    }
    return true;
}

}  // namespace corvel::session
