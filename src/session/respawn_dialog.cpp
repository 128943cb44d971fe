#include "session/respawn_dialog.h"

#include <string>

#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "speech/dispatch.h"

namespace corvel::session {

bool confirm_respawn_dialog(int tries) {
    static const Regex& confirm_row = *new Regex(R"(\s*confirm\s*)", Regex::IGNORECASE);
    const auto confirm = [] {
        keyboard::keypress("enter");
        logger::log("respawn", "confirmed the respawn dialog");
        return true;
    };
    if (tries > 0 && confirm_row.fullmatch(text::strip(speech::last_spoken()))) return confirm();
    // A box slow to say its row keeps the key's wait going past its step, within the steps' own time:
    // read after the next "s", that row would put Enter on whatever the cursor reached by then.
    const double deadline = clock::monotonic() + tries * RESPAWN_CONFIRM_STEP_WAIT;
    actions::RowWalk walk({.key = "s", .sleep = RESPAWN_CONFIRM_STEP_WAIT, .deadline = deadline});
    for (int step = 0; step < tries && clock::monotonic() < deadline; ++step) {
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) break;
        if (!heard.silent() && confirm_row.fullmatch(heard.last())) return confirm();
    }
    logger::log("respawn",
                "the respawn confirmation box never showed a 'Confirm' row \u2014 leaving it alone rather than "
                "pressing Enter blind");
    return false;
}

}  // namespace corvel::session
