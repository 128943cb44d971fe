#include "actions/world_check.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/clock.h"
#include "base/regex.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/errands.h"
#include "speech/speech.h"

namespace corvel::actions {

namespace {

constexpr double PROBE_POLL = 0.05;
constexpr double AFTER_ESCAPE = 0.4;

const Regex& position_shape() {
    static const Regex& re = *new Regex(R"(;\s*\d+\s*;\s*\d+\s*;)");
    return re;
}

std::string why_suffix(std::string_view why) { return why.empty() ? std::string() : " (" + std::string(why) + ")"; }

bool ensure_by_escapes(std::string_view why, int tries) {
    // Keys the keyboard refuses (a death or a relaunch overtook this thread's errand) open and close
    // nothing: a probe that goes unanswered then is no window left open.
    if (shared_state::keys_overtaken_here()) {
        logger::log_every("nav",
                          "not looking for anything open" + why_suffix(why) +
                              " \u2014 a death or a relaunch overtook this errand and the keyboard refuses its keys",
                          "nav.overtaken_world_check", 60.0);
        return false;
    }
    // A dead character's respawn menu is no window left open: an escape closes nothing, and the death
    // was said as it was seen.
    if (shared_state::character_known_dead()) {
        logger::log_every("nav", "the character is dead \u2014 nothing open to close" + why_suffix(why),
                          "nav.dead_world_check", 60.0);
        return false;
    }
    const int attempts = std::max(1, tries);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (in_the_world()) {
            if (attempt > 0)
                logger::log("nav", "the world has the keyboard again after " + std::to_string(attempt) + " escape(s)" +
                                       why_suffix(why));
            return true;
        }
        logger::log("nav", "something is open and the world is not listening" + why_suffix(why) + " \u2014 closing it");
        keyboard::keypress("esc");
        clock::sleep(AFTER_ESCAPE);
    }
    const bool ok = in_the_world();
    if (!ok)
        logger::log("nav",
                    "could not get back to the world \u2014 the bot cannot move or target while something is open in "
                    "front of it",
                    {.also_speak = true, .speak_text = "Something is open and I cannot close it."});
    return ok;
}

}  // namespace

bool in_the_world(double timeout) {
    try {
        const double mark = clock::monotonic();
        keyboard::keypress("e");
        while (clock::monotonic() - mark < timeout) {
            clock::sleep(PROBE_POLL);
            for (const speech::Utterance& u : speech::utterances_since(mark))
                if (position_shape().search(u.text)) return true;
        }
        return false;
    } catch (const std::exception&) {  // a probe that cannot run proves nothing: not in the world
        return false;
    }
}

bool hand_back_the_keyboard(int open_layers, std::string_view why) {
    for (int layer = 0; layer < open_layers; ++layer) {
        keyboard::keypress("esc");
        clock::sleep(0.2);
    }
    return ensure_in_the_world(why);
}

CORVEL_HOOK(ensure_in_the_world_hook, bool(std::string_view, int), ensure_by_escapes)

}  // namespace corvel::actions
