// The full crash recovery: kill the (maybe frozen) client, relaunch it, wait for its window and its
// boot, make sure the screen reader talks, and log the character back in. Single-flight: the first
// caller runs it on its own thread, every other caller gets false at once. It refuses to act over
// the owner's pause, a locked computer and, unless forced, a client that still reports fresh
// signals: killing a healthy client costs minutes of boot and may leave the game not coming back.
#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "actions/coordination.h"
#include "actions/menu_pause_ops.h"
#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "process/process.h"
#include "process/recovery_brackets.h"
#include "session/session.h"
#include "window/window.h"
#include "process/log_lines.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"

namespace corvel::process {

namespace brackets {
SingleFlight& recovery_flight() {
    static SingleFlight& f = *new SingleFlight;
    return f;
}

namespace {
thread_local bool frozen_relaunch_asked = false;  // the recovery runs on the thread that asks for it
thread_local FreezeLine frozen_relaunch_line;
}  // namespace
FrozenRelaunch::FrozenRelaunch(FreezeLine line) {
    frozen_relaunch_asked = true;
    frozen_relaunch_line = std::move(line);
}
FrozenRelaunch::~FrozenRelaunch() {
    frozen_relaunch_asked = false;
    frozen_relaunch_line = {};
}
bool frozen_relaunch_here() { return frozen_relaunch_asked; }
const FreezeLine& freeze_line_here() { return frozen_relaunch_line; }
}  // namespace brackets

namespace {

using log_lines::log_line;
using log_lines::whole;

// How one recovery ended. A refusal tried nothing, so it says nothing about the streak: three
// refusals over the owner's pause or the lock screen must not latch a manual login.
enum class RecoveryOutcome { back, failed, refused };

template <class T, class Read>
T read_or(T fallback, Read&& read) {
    try {
        return read();
    } catch (const std::exception&) {
        return fallback;
    }
}

template <class Step>
void ignore_errors(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
        // a step the recovery can do without; the next step goes on
    }
}

bool owner_paused() {
    return read_or(false, [] { return config::get("game_paused", "") == "True"; });
}

actions::LoginResult run_login_routine() {
    const LoginCallback login = login_callback();  // looked up now: the run start may have changed it
    return login ? login() : actions::login_to_game();
}

void reattach_agent() {
    try {
        if (agentlink::attach_enumerate_only())
            log_line("injector re-attached to the relaunched game");
        else
            log_line("injector re-attach failed \u2014 the hunt loop retries once a minute");
    } catch (const std::exception&) {
        log_line("injector re-attach error: " + describe_current().printable);
    }
}

bool program_to_start() {
    ignore_errors([] { (void)learn_game_exe_path(); });
    const auto path = game_exe_path();
    return path && !path->empty();
}

bool run_stopping() {
    try {
        shared_state::abort_test();
        return false;
    } catch (const ScriptExit&) {
        return true;
    } catch (const std::exception&) {
        return false;  // a test that cannot be read stops nothing; the relaunch asks it again
    }
}

// Without a program to start, a relaunch would only close the client for good: said, spaced, and
// refused (no relaunch was tried, so nothing counts towards the manual-login latch).
bool no_program_to_start() {
    if (program_to_start()) return false;
    const double now = clock::monotonic();
    const double last = no_program_said_at();
    const bool say = last <= 0.0 || now - last >= MANUAL_ALARM_SLOW_GAP;
    if (say) set_no_program_said_at(now);
    log_line("relaunch impossible \u2014 game_exe is not set and the game's program was found neither beside the "
             "bot's folder nor from a running client, so the game is not killed or started",
             say ? logger::Speak{.also_speak = true, .speak_text = NO_GAME_EXE_SPOKEN} : logger::Speak{});
    return true;
}

RecoveryOutcome recover(bool force) {
    shared_state::abort_test();  // asked for as the run stopped: the game is not the run's to touch now
    if (owner_paused()) {
        log_line("restart requested while the owner has the bot PAUSED \u2014 refusing to kill, relaunch or log in over "
                 "the owner's session. Recovery will re-check after resume.");
        return RecoveryOutcome::refused;
    }
    const std::optional<double> age = read_or(std::optional<double>{}, [] { return game_signals_age(); });
    bool alive_recent = age && *age < FRESH_SIGNAL_SEC;
    if (alive_recent && !force && !read_or(true, [] { return window::game_process_alive(); })) {
        log_line(fmt::format("the game reported a signal {:.0f}s ago but the process is GONE \u2014 that is a crash "
                             "mid-farm, not a healthy client, so the relaunch goes ahead",
                             *age));
        alive_recent = false;
    }
    if (alive_recent && !force) {
        log_line(fmt::format("restart aborted \u2014 the game reported a fresh signal {:.0f}s ago, so it is ALIVE (a prior "
                             "recovery already brought it back). NOT killing a healthy client.",
                             *age));
        return RecoveryOutcome::back;
    }
    if (read_or(false, [] { return window::session_locked(); })) {
        log_line("the computer is LOCKED \u2014 not killing or relaunching the game (nothing can log in behind a lock "
                 "screen). Waiting until it is unlocked.");
        return RecoveryOutcome::refused;
    }

    bool skip_relaunch = false;
    if (last_recovery_stage() == "login") {
        bool running = false;
        std::optional<bool> hung;
        try {
            running = window::is_game_running();
            hung = window::is_game_hung();
        } catch (const std::exception&) {
            running = false;
            hung.reset();
        }
        if (running && hung != true) {
            skip_relaunch = true;
            log_line("the last recovery relaunched the game fine and only the login failed \u2014 the client is healthy "
                     "at the login screen, so retrying the login WITHOUT killing it again");
        }
    }
    if (!skip_relaunch && no_program_to_start()) return RecoveryOutcome::refused;
    if (!skip_relaunch) {
        // One event, one line: a closed game's line has just said that it is being restarted.
        const bool announced = take_relaunch_announced();
        const char* spoken = brackets::frozen_relaunch_here() ? FROZEN_RELAUNCH_SPOKEN : "Restarting the game.";
        const logger::Speak say = announced ? logger::Speak{} : logger::Speak{.also_speak = true, .speak_text = spoken};
        const brackets::FreezeLine& freeze = brackets::freeze_line_here();
        if (freeze.logged.empty()) {
            log_line("crash recovery: killing and relaunching the game", say);
        } else {
            try {
                logger::log("process", freeze.logged, say);
            } catch (const std::exception&) {
                console::print(freeze.console);
            }
        }
    }
    const bool had_injector = read_or(false, [] { return agentlink::is_attached(); });

    bool nvda_restarted = false;
    if (!skip_relaunch) {
        if (!kill_game()) {
            log_line("not relaunching \u2014 the old client is still alive");
            note_recovery_stage("kill");
            return RecoveryOutcome::failed;
        }
        if (read_or(true, [] { return config::get_bool("restart_nvda_on_recovery", true); }))
            nvda_restarted = read_or(false, [] { return restart_nvda(); });
        if (!start_game()) {
            log_line("relaunch failed (no exe path?)", {.also_speak = true, .speak_text = "Could not relaunch the game."});
            return RecoveryOutcome::failed;
        }
        const double win_wait = read_or(150.0, [] { return config::get_float("relaunch_window_wait", 150.0); });
        const double deadline = clock::monotonic() + std::max(MIN_WINDOW_WAIT, win_wait);
        bool window_back = false;
        while (clock::monotonic() < deadline) {
            recovery_pause(WINDOW_WAIT_POLL);
            if (window::is_game_running()) {
                window_back = true;
                break;
            }
        }
        if (!window_back) {
            log_line("game window did not reappear within " + whole(win_wait) + "s",
                     {.also_speak = true, .speak_text = "The game did not restart."});
            return RecoveryOutcome::failed;
        }
        ignore_errors([] {
            if (const platform::Hwnd hwnd = window::find_game_window())
                if (const platform::Pid pid = window::window_pid(hwnd)) set_game_pid(pid);
        });
        recovery_pause(std::max(MIN_BOOT_WAIT, read_or(30.0, [] { return config::get_float("login_boot_wait", 30.0); })));
    }

    if (nvda_restarted && !wait_for_speech(NVDA_SETTLE_WAIT)) {
        clear_nvda_popups();
        if (!ensure_speech_alive("after relaunch")) {
            log_line("the screen reader has not come back after the restart \u2014 not driving the login blind.");
            note_recovery_stage("nvda");
            return RecoveryOutcome::failed;
        }
    }
    clear_nvda_popups();
    ignore_errors([] { window::focus_game(); });

    bool ok = false;
    for (int attempt = 1; attempt <= LOGIN_ATTEMPTS && !ok; ++attempt) {
        const std::string n = std::to_string(attempt);
        if (attempt > 1) {
            if (!ensure_speech_alive("login retry")) {
                const bool window_there = read_or(false, [] { return window::is_game_running(); });
                note_recovery_stage(window_there ? "login" : "nvda");
                return RecoveryOutcome::failed;
            }
            clear_nvda_popups();
            ignore_errors([] { window::focus_game(); });
        }
        shared_state::abort_test();  // a stopped run drives no login walk
        try {
            ok = actions::logged_in(run_login_routine());
        } catch (const std::exception&) {
            log_line("login attempt " + n + "/3 error: " + describe_current().printable);
            ok = false;
        }
        if (!ok) {
            log_line("login attempt " + n + "/3 failed \u2014 refocusing and retrying in 10s");
            recovery_pause(LOGIN_RETRY_PAUSE);
            ignore_errors([] { window::focus_game(); });
        }
    }
    if (had_injector) reattach_agent();
    if (!ok) {
        log_line("all 3 login attempts failed \u2014 the game is at the login screen and needs a manual login",
                 {.also_speak = true, .speak_text = "I could not log back in after three tries. Please log in manually."});
        note_recovery_stage("login");
        return RecoveryOutcome::failed;
    }
    note_recovery_stage("");
    ignore_errors([] { session::reset_fusion_state(); });
    return RecoveryOutcome::back;
}

bool restart_and_login_body(bool force) {
    // A death recovery owns a running client: a dead character stands still and its menu holds the
    // keys, which no relaunch mends. A client that is gone, or frozen, is still relaunched.
    if (shared_state::is_death_recovering() && !brackets::frozen_relaunch_here() && window::game_process_alive()) {
        logger::log_every("process", "a death recovery owns the character \u2014 not relaunching a game that runs",
                          "process.deathrelaunch", 60.0);
        return false;
    }
    if (manual_login_needed()) {
        fire_manual_alarm();  // it paces itself
        return false;
    }
    SingleFlight::Guard lock{brackets::recovery_flight()};
    if (!lock) {
        log_line("restart_and_login already running on another thread \u2014 skipping this duplicate request");
        return false;
    }
    brackets::ReadSuspension reads{"restart_and_login"};
    brackets::MenuPause keys;
    brackets::RunningMark running;
    // A key an outage left down at the operating system would stay down for every program through the
    // relaunch: it goes up first.
    quietly("process", "let go of the keys at the operating system", [] { keyboard::let_go_at_the_os(); });
    // An error of an unguarded step leaves here: the brackets close and no result is reported.
    const RecoveryOutcome outcome = recover(force);
    if (outcome == RecoveryOutcome::refused) return false;
    const bool back = outcome == RecoveryOutcome::back;
    note_recovery_result(back);
    return back;
}

}  // namespace

bool recovery_lock_busy() { return brackets::recovery_flight().busy(); }

bool relaunch_would_begin() { return !run_stopping() && !manual_login_needed() && program_to_start(); }

bool restart_and_login_now(bool force) { return restart_and_login_body(force); }

}  // namespace corvel::process
