#include "session/respawn_dialog.h"

#include <string>

#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "session/waits.h"
#include "speech/dispatch.h"

namespace corvel::session {

bool confirm_respawn_dialog(int tries) {
    static const Regex& confirm_row = *new Regex(R"(\s*confirm\s*)", Regex::IGNORECASE);
    for (int step = 0; step < tries; ++step) {
        const std::string row = text::strip(speech::last_spoken());
        if (confirm_row.fullmatch(row)) {
            keyboard::keypress("enter");
            logger::log("respawn", "confirmed the respawn dialog");
            return true;
        }
        keyboard::keypress("s");
        detail::pause_for(RESPAWN_CONFIRM_STEP_WAIT);
    }
    logger::log("respawn",
                "the respawn confirmation box never showed a 'Confirm' row \u2014 leaving it alone rather than "
                "pressing Enter blind");
    return false;
}

}  // namespace corvel::session
