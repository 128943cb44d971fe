// What every recovery path shares: the login routine a relaunch ends with, the recovery bracket and
// its grace window, how far the last recovery got, and the failure streak with its manual-login
// latch. A blind user away from the desk is reached only by sound, so a latched run keeps sounding.
// Every value is read from several threads without a lock: each is one atomic value.
#include <atomic>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/state_resets.h"
#include "earcons/earcons.h"
#include "process/process.h"
#include "shared_state/errands.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

using log_lines::log_line;

struct RecoveryState {
    std::mutex m;  // leaf: one text or routine value read or written at a time
    LoginCallback login;
    std::shared_ptr<const void> login_origin;
    std::string stage;
    std::atomic<bool> active{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> relaunch_announced{false};
    std::atomic<double> grace_until{0.0};
    std::atomic<long long> fail_streak{0};
    std::atomic<bool> latched{false};
    std::atomic<double> alarm_last{0.0};
    std::atomic<double> alarm_since{0.0};
    std::atomic<double> no_program_said_at{0.0};  // when a relaunch last said it has no program to start
};

RecoveryState& recovery_state() {
    static RecoveryState& s = *new RecoveryState;  // never destroyed: the disconnect ladder may ask during exit
    return s;
}

bool computer_locked() {
    try {
        return window::session_locked();
    } catch (const std::exception&) {
        return false;  // a lock that cannot be told never silences the alarm
    }
}

}  // namespace

void set_login_callback(LoginCallback fn, std::shared_ptr<const void> origin) {
    RecoveryState& s = recovery_state();
    std::lock_guard g(s.m);
    s.login = std::move(fn);
    s.login_origin = s.login ? std::move(origin) : nullptr;
}

LoginCallback login_callback() {
    std::lock_guard g(recovery_state().m);
    return recovery_state().login;
}

std::shared_ptr<const void> login_callback_origin() {
    std::lock_guard g(recovery_state().m);
    return recovery_state().login_origin;
}

bool manual_login_needed() { return recovery_state().latched.load(); }
void set_manual_login_needed(bool on) { recovery_state().latched.store(on); }
long long recovery_fail_streak() { return recovery_state().fail_streak.load(); }
void set_recovery_fail_streak(long long n) { recovery_state().fail_streak.store(n); }
bool recovery_active() { return recovery_state().active.load(); }
double recovery_grace_until() { return recovery_state().grace_until.load(); }
void set_recovery_grace_until(double t) { recovery_state().grace_until.store(t); }
double manual_alarm_last() { return recovery_state().alarm_last.load(); }
void set_manual_alarm_last(double t) { recovery_state().alarm_last.store(t); }
double manual_alarm_since() { return recovery_state().alarm_since.load(); }
void set_manual_alarm_since(double t) { recovery_state().alarm_since.store(t); }

std::string last_recovery_stage() {
    std::lock_guard g(recovery_state().m);
    return recovery_state().stage;
}

void note_recovery_stage(const std::string& stage) {
    std::lock_guard g(recovery_state().m);
    recovery_state().stage = stage;
}

void recovery_begin() {
    recovery_state().active.store(true);
    set_speech_bail(false);
}

void recovery_end() {
    recovery_state().grace_until.store(clock::monotonic() + RECOVERY_GRACE_SEC);
    recovery_state().active.store(false);
}

bool relaunch_stand_down() {
    const RecoveryState& s = recovery_state();
    return s.active.load() || s.gone.load() || clock::monotonic() < s.grace_until.load();
}

bool is_recovering() { return relaunch_stand_down() || shared_state::agent_out(); }

bool game_gone() { return recovery_state().gone.load(); }
void set_game_gone(bool on) {
    recovery_state().gone.store(on);
    shared_state::set_game_closed(on);  // the keyboard refuses every key-down for a gone game
}
void set_relaunch_announced(bool on) { recovery_state().relaunch_announced.store(on); }
bool take_relaunch_announced() { return recovery_state().relaunch_announced.exchange(false); }

void note_recovery_result(bool ok) {
    RecoveryState& s = recovery_state();
    if (ok) {
        s.fail_streak.store(0);
        s.latched.store(false);
        return;
    }
    bool online = true;
    try {
        online = host_internet_up();
    } catch (const std::exception&) {
        online = true;  // a probe that cannot answer never hides a failure
    }
    if (!online) return;  // without internet no relaunch can succeed
    if (speech_bail()) {
        log_line("not counting this as a failed recovery \u2014 it stopped at the screen reader, so the login was never "
                 "attempted");
        return;
    }
    const long long streak = s.fail_streak.fetch_add(1) + 1;
    if (streak >= RECOVERY_FAIL_LIMIT && !s.latched.exchange(true)) fire_manual_alarm(true);
}

void fire_manual_alarm(bool force) {
    RecoveryState& s = recovery_state();
    const double now = clock::monotonic();
    if (computer_locked()) {
        // Nobody can act on an alarm behind the lock screen.
        if (now - s.alarm_last.load() > LOCKED_NOTE_GAP) {
            s.alarm_last.store(now);
            log_line("waiting for a manual login, but the computer is LOCKED \u2014 staying quiet until it is unlocked.");
        }
        return;
    }
    if (s.alarm_since.load() == 0.0) s.alarm_since.store(now);
    const double gap = now - s.alarm_since.load() < MANUAL_ALARM_FAST_FOR ? MANUAL_ALARM_FAST_GAP : MANUAL_ALARM_SLOW_GAP;
    if (!force && now - s.alarm_last.load() < gap) return;
    s.alarm_last.store(now);
    try {
        earcons::alarm_beep_hook()();
    } catch (const std::exception&) {
        // the spoken line below still goes out
    }
    log_line("MANUAL LOGIN NEEDED \u2014 auto-recovery could not log back in (the game hang froze the screen reader). "
             "Auto-restart is PAUSED; please log in by hand. Farming resumes automatically once you are back in the "
             "world.",
             {.also_speak = true,
              .speak_text = "Manual login needed. The game restarted but I cannot log in on my own. Please log in. I "
                            "will continue once you are back in the game."});
}

void clear_manual_login_latch() {
    RecoveryState& s = recovery_state();
    s.alarm_since.store(0.0);
    note_recovery_stage("");
    if (s.latched.load())
        log_line("game signals are back \u2014 clearing the manual-login latch and resuming auto-recovery");
    s.latched.store(false);
    s.fail_streak.store(0);
}

void reset_recovery_run_state() {
    RecoveryState& s = recovery_state();
    s.latched.store(false);
    s.fail_streak.store(0);
    s.alarm_last.store(0.0);
    s.active.store(false);
    s.grace_until.store(0.0);
    s.relaunch_announced.store(false);
    s.no_program_said_at.store(0.0);
}

CORVEL_STATE_RESETS("process", nullptr, reset_recovery_run_state)

double no_program_said_at() { return recovery_state().no_program_said_at.load(); }
void set_no_program_said_at(double t) { recovery_state().no_program_said_at.store(t); }

}  // namespace corvel::process
