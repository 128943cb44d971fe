// Logging in where the client stands. The commonest trouble of an unattended run is a client that
// is up and responsive but stands at its login screen; killing it only to reach the same screen
// again costs a boot of minutes. So: prove the screen reader talks (the walk goes by ear), clear
// what covers the game, bring it to the front and walk the login once. Nothing is killed.
#include <exception>

#include "actions/menu_pause_ops.h"
#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "health/later_steps.h"
#include "process/process.h"
#include "process/recovery_brackets.h"
#include "session/session.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

using actions::LoginResult;
using log_lines::log_line;

LoginResult login_in_place_body(const LoginBegun& begun) {
    if (manual_login_needed()) {
        fire_manual_alarm();
        return LoginResult::failed;
    }
    try {
        if (window::session_locked()) {
            log_line("the computer is LOCKED \u2014 not attempting a login until it is unlocked");
            return LoginResult::failed;
        }
    } catch (const std::exception&) {
        return LoginResult::failed;  // no walk behind a screen that cannot be told apart from a lock
    }
    SingleFlight::Guard lock{brackets::recovery_flight()};
    if (!lock) return LoginResult::failed;  // the recovery that holds it speaks for itself
    brackets::ReadSuspension reads{"login in place"};
    // No menu pause here: the login walk takes its own.
    brackets::RunningMark running;
    if (begun) begun();

    if (!ensure_speech_alive("in-place login", IN_PLACE_PROBE_SECS)) return LoginResult::failed;  // alarm given
    clear_nvda_popups();
    try {
        (void)window::close_hung_app_dialogs();
    } catch (const std::exception&) {
        // a dialog left open is what the focus step below runs into; the walk still goes
    }
    try {
        (void)window::focus_game();
    } catch (const std::exception&) {
        // the walk reads the screen and copes with a game behind another window
    }

    LoginResult answer = LoginResult::failed;
    try {
        const LoginCallback login = login_callback();
        answer = login ? login() : actions::login_to_game();
    } catch (const std::exception&) {
        log_line("in-place login error: " + describe_current().printable);
        answer = LoginResult::failed;
    }
    if (answer == LoginResult::logged_in) {
        // The login went through: the game answered, a signal as good as an HP reply. A character
        // merely found in the world proves nothing of a client that reads silent (its answered
        // stand-alone probe is what proves an idle healthy game), so that answer stamps nothing and
        // the ladder can still climb to a relaunch.
        try {
            health::note_game_answered();
        } catch (const std::exception& e) {
            log_line(std::string("could not note the login as a game signal: ") + e.what());
        }
    }
    if (answer == LoginResult::no_login_needed) return answer;  // nothing was logged in: not a result
    const bool ok = answer == LoginResult::logged_in;
    if (ok) {
        try {
            session::reset_fusion_state();
        } catch (const std::exception&) {
            // the next mount check verifies afresh anyway
        }
        try {
            if (!agentlink::is_attached()) (void)agentlink::attach_enumerate_only();
        } catch (const std::exception&) {
            // the hunt loop re-attaches on its own
        }
    }
    note_recovery_result(ok);
    return ok ? LoginResult::logged_in : LoginResult::failed;
}

}  // namespace

CORVEL_HOOK(login_in_place_hook, actions::LoginResult(const LoginBegun&),
            [](const LoginBegun& begun) { return login_in_place_body(begun); })

}  // namespace corvel::process
