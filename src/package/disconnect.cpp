#include "package/disconnect.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "actions/menu_pause_ops.h"
#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/hook.h"
#include "logger/logger.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "process/process.h"
#include "shared_state/shared_state.h"
#include "window/window.h"
#include "shared_state/game_recovery.h"

namespace corvel::package {

namespace {

constexpr double DC_OFFLINE_SAY_EVERY = 300.0;
constexpr const char* TAG = "disconnect";

void say(const std::string& message, const std::string& short_text) {
    logger::log(TAG, message, {.also_speak = true, .speak_text = short_text});
}

std::string whole(double seconds) { return std::to_string(static_cast<long long>(seconds)); }

// Arms the ladder when this thread is the first of the outage; answers the outage's start.
double arm_ladder() {
    std::lock_guard g(dc_lock());
    DcState& d = dc_state_locked();
    if (d.since == 0.0) {
        const double now = clock::monotonic();
        d.since = now;
        d.next_nag = now + DC_NAG_AFTER;
        d.next_login_try = now + DC_LOGIN_AFTER;
        d.next_offline_say = 0.0;
        d.relaunch_tried = false;
    }
    return d.since;
}

// The one relaunch of the outage, when the game process has vanished.
void relaunch_if_gone() {
    guarded([] {
        if (window::game_process_alive()) return;
        if (shared_state::restart_enabled()) {
            // A restart promised here would not come (no program to start, a stop under way, a manual
            // login awaited): the relaunch, still asked, says why itself.
            if (process::relaunch_would_begin())
                say("the game PROCESS is gone, not just disconnected \u2014 relaunching it",
                    process::GAME_CLOSED_RELAUNCH_SPOKEN);
            else
                say("the game PROCESS is gone, not just disconnected, and no relaunch can begin now",
                    process::GAME_CLOSED_NO_RELAUNCH_SPOKEN);
            shared_state::restart_now();
        } else {
            say("the game PROCESS is gone and auto_restart is off \u2014 the bot cannot recover on its own",
                process::GAME_CLOSED_NO_RELAUNCH_SPOKEN);
        }
    });
}

// A position other than (0, 0) from the agent means the character stands in the world again.
bool position_says_back() {
    bool back = false;
    guarded([&back] {
        if (!agentlink::is_attached()) return;
        const auto pos = agentlink::rpc_playerpos();
        if (!pos || (pos->wx == 0 && pos->wy == 0)) return;
        shared_state::game_disconnected.clear();
        back = true;
        say("the character is in the world again (position " + std::to_string(pos->wx) + "," +
                std::to_string(pos->wy) +
                " read from the game) \u2014 resuming without waiting for a position announcement",
            "Back in the world. Resuming.");
    });
    return back;
}

// The supervisor's login routine, or the login walk itself when none was handed over.
bool run_login_callback() {
    const process::LoginCallback login = process::login_callback();
    return actions::logged_in(login ? login() : actions::login_to_game());
}

// A claimed login slot: drives the login walk unless the game is gone, the computer is offline or
// another thread's walk holds the login lock.
void login_slot(double since, double now) {
    bool drive = false;
    guarded([&drive] { drive = window::game_process_alive(); });
    if (drive) {
        guarded([&drive, since, now] {
            if (process::host_internet_up()) return;
            drive = false;
            if (dc_claim_in(since, "offline", now, DC_OFFLINE_SAY_EVERY))
                say("this computer has no internet \u2014 not driving the login walk (it cannot work, and it presses "
                    "keys into whatever the game is showing). Waiting for the connection.",
                    "The computer has no internet. The bot is waiting for the connection to come back.");
        });
    }
    if (!drive) return;
    Lock& walk = dc_login_lock();
    if (!walk.acquire(false)) return;
    struct Release {
        Lock& l;
        ~Release() { l.release(); }
    } release{walk};
    try {
        say("game process is ALIVE but still on the login screen \u2014 driving the login walk", "Logging back in now.");
        guarded([] { window::focus_game(); });
        if (run_login_callback()) {
            shared_state::game_disconnected.clear();
            say("login walk succeeded \u2014 back in the world", "Back in the world.");
        }
    } catch (const ScriptExit&) {
        throw;
    } catch (...) {
        logger::log(TAG, "login walk failed: " + describe_current().printable + " \u2014 will retry in " +
                             whole(DC_LOGIN_RETRY_EVERY) + "s");
    }
}

}  // namespace

CORVEL_HOOK(dc_before_claim_hook, void(std::string_view), [](std::string_view) {})

namespace {

// Under dc_lock. A claim bound to an outage (the one that began at `*since`) counts only while the
// ladder is still armed with it: another thread may have seen the game back and reset the ladder,
// whose zeroed slots would otherwise hand this step a login walk, a nag or a relaunch after the fact.
using Outage = std::optional<double>;  // none: the claim is not bound to an outage
bool still_armed_with(const DcState& d, Outage since) { return !since || (d.since != 0.0 && d.since == *since); }

bool claim_slot(std::string_view which, double now, double gap, Outage since) {
    std::lock_guard g(dc_lock());
    DcState& d = dc_state_locked();
    if (!still_armed_with(d, since)) return false;
    double& slot = which == "nag" ? d.next_nag : which == "login" ? d.next_login_try : d.next_offline_say;
    if (now < slot) return false;
    slot = now + gap;
    return true;
}

bool claim_relaunch(Outage since) {
    std::lock_guard g(dc_lock());
    DcState& d = dc_state_locked();
    if (!still_armed_with(d, since) || d.relaunch_tried) return false;
    d.relaunch_tried = true;
    return true;
}

}  // namespace

bool dc_claim(std::string_view which, double now, double gap) { return claim_slot(which, now, gap, std::nullopt); }
bool dc_claim_relaunch() { return claim_relaunch(std::nullopt); }

bool dc_claim_in(double since, std::string_view which, double now, double gap) {
    dc_before_claim_hook()(which);
    return claim_slot(which, now, gap, since);
}

bool dc_claim_relaunch_in(double since) {
    dc_before_claim_hook()("relaunch");
    return claim_relaunch(since);
}

void disconnect_stage() {
    const double since = arm_ladder();
    // A parked thread drives no menu; a share it still holds would keep the freeze check and the
    // health poll standing down, and with them the recovery.
    const int mine = shared_state::release_my_background_pause();
    while (shared_state::game_disconnected.is_set()) {
        if (shared_state::login_in_progress.is_set()) {  // another thread's login walk: only tick
            pump::sleep(PAUSE_TICK_SEC);
            continue;
        }
        pump::abort_test();
        announce_pause_once(TAG, "Game disconnected \u2014 bot paused until back in the world.",
                            "Warning. The game disconnected. The bot is paused. Please log back in.");
        note_paused(true);
        const double now = clock::monotonic();
        // Each claim is bound to this thread's outage (see dc_claim_in); the flag test before it only
        // spares the lock when the game is back already.
        const auto still_out = [] { return shared_state::game_disconnected.is_set(); };
        if (now - since > DC_RELAUNCH_AFTER && still_out() && dc_claim_relaunch_in(since)) relaunch_if_gone();
        if (position_says_back()) continue;
        if (still_out() && dc_claim_in(since, "login", now, DC_LOGIN_RETRY_EVERY)) login_slot(since, now);
        if (still_out() && dc_claim_in(since, "nag", now, DC_NAG_EVERY)) {
            const std::string minutes = whole(std::floor((now - since) / 60.0));
            say("STILL DISCONNECTED after " + minutes + " min \u2014 the bot is doing nothing until the game is back",
                "The game is still disconnected after " + minutes + " minutes. The bot is not farming.");
        }
        pump::sleep(PAUSE_TICK_SEC);
    }
    shared_state::restore_background_pause(mine);
    dc_reset();
    note_paused(false);
    announce_resume_once(TAG, "Back in the world - bot resumed.", "Bot resumed.");
}

}  // namespace corvel::package
