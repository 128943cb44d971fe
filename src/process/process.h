#pragma once
// Game process supervision: the game's executable, launching and killing it, the screen reader's
// liveness and restart, the game's signs of life and the network hold, the relaunch recovery with
// its manual-login latch, the in-place login, the freeze check and the process watcher.
//
//   if (!process::kill_game()) return false;         // never relaunch on top of a survivor
//   process::start_game();
//   if (!process::ensure_speech_alive("after relaunch")) return false;   // never walk a login blind
//   if (process::read_silence_is_network(record)) hold(); else restart();
//
// The relaunch as the modules below see it (shared_state/game_recovery.h) and whether the game runs
// (window::game_process_alive_hook) are hooks those modules own; process supervision sets its answers
// there when it loads, so a test replaces one there for every caller, this module's own included:
//
//   auto gone = window::game_process_alive_hook().install([] { return false; });
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/menu_pause_ops.h"
#include "base/hook.h"
#include "platform/platform.h"
#include "shared_state/silence_watch.h"

namespace corvel::process {

// The routine that logs the character back in after a relaunch (the login walk's three answers).
using LoginCallback = std::function<actions::LoginResult()>;
// origin: what the routine was made from (the binding keeps a script's callable there), or none.
void set_login_callback(LoginCallback fn, std::shared_ptr<const void> origin = {});
// The stored routine; empty while none is set.
LoginCallback login_callback();
std::shared_ptr<const void> login_callback_origin();

// Turns game relaunch on (exe_path: the given executable, else the setting game_exe, ...), resets the
// run's recovery state and makes sure one watcher runs; disable_restart turns it off and lets the
// watcher end at its next turn.
void enable_restart(const std::optional<std::string>& exe_path = std::nullopt);
void disable_restart();
// True while a relaunch recovery is active or within its grace time, while the game's window and
// process are gone, and while the client runs but its agent does not answer (the watcher's two
// stand-downs): whatever stands down for a relaunch stands down then.
bool is_recovering();
// is_recovering without the agent's outage: what the freeze check stands down for, so a client whose
// agent never answers again is still relaunched in the end.
bool relaunch_stand_down();

// Process supervision's answers, which set_relaunch_answers() sets into those hooks (install_hooks
// calls it): the game window exists, or else the remembered game process still runs; game relaunch
// has been enabled for the run; the single-flight kill, relaunch and login on the calling thread
// (force: even while the game still reports fresh signals), true when the game is back. The
// recovery without force, the kill cooldown and the outage test answer restart_now_hook,
// kill_cooldown_active_hook and read_silence_is_network_hook.
bool game_window_or_process_alive();
bool relaunch_switch_on();
bool restart_and_login_now(bool force);
void set_relaunch_answers();
// True when this computer reaches the internet (verdict cached for max_age seconds); true when the
// probe itself cannot run.
Hook<bool(double max_age)>& host_internet_up_hook();
inline bool host_internet_up(double max_age = 20.0) { return host_internet_up_hook()(max_age); }

// ---- the game's executable, launch and kill -----------------------------------------------------

inline constexpr const char* GAME_IMAGE = "orrin.exe";
inline constexpr const char* GAME_FOLDER = "Vellmark";
inline constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr std::uint32_t STILL_ACTIVE = 259;
inline constexpr double KILL_CHECK_EVERY = 0.25;
inline constexpr int KILL_CHECKS = 12;
inline constexpr double KILL_SETTLE = 2.0;

// Module values, each one atomic value (read and written from several threads without a lock).
std::optional<std::string> game_exe_path();
void set_game_exe_path(std::optional<std::string> path);
platform::Pid game_pid();
void set_game_pid(platform::Pid pid);
double last_kill_at();  // 0.0: no kill since relaunching was last enabled
void set_last_kill_at(double t);

// The game's image name: the file name of the known executable, else "orrin.exe".
std::string game_image_name();
// What a look at a process shows. cannot_tell: it cannot be opened while something of that id may
// still run, or the desktop does not answer; never read as gone.
enum class Seen { yes, no, cannot_tell };
// Whether the process runs the game: yes for a live process whose image file name is the game's
// (letter case aside) or cannot be read; no for one that has ended, does not exist or runs another
// program.
Seen game_process_seen(long long pid);
// Whether the process runs at all.
Seen process_seen(long long pid);
// game_process_seen(pid) == yes.
bool pid_is_game(long long pid);
// The full path of the process's executable; "" when it cannot be read.
std::string exe_path_of_pid(long long pid);
// The known executable when it exists; else the path of the running client, learned only when its
// file name is the game's image name (a window that merely names the game teaches nothing).
std::string learn_game_exe_path();
// The path resolution of enabling relaunch: the argument, the known path, the setting game_exe,
// the three candidates below the root folder, then learn_game_exe_path. Answers the path kept.
std::optional<std::string> resolve_game_exe_path(const std::optional<std::string>& exe_path);
// Launches the game in its folder, not waiting for it. Its three lines go to standard output only.
bool start_game(const std::optional<std::string>& exe_path = std::nullopt);
// The running programs of the game's image name that are this run's game: their path is the known
// executable's, or they own the game's window. Never another copy of the game the user runs.
// nullopt when the process list cannot be read.
std::optional<std::vector<platform::Pid>> own_game_clients();
// Force-kills the game (by pid, then each of own_game_clients by pid); true only when it is seen
// gone: a client that cannot be checked is not. Every outcome forgets the pid, starts the kill
// cooldown and drops the agent link.
bool kill_game();
// Too soon after the last kill to kill again (freeze_kill_cooldown_sec, default 300).
bool kill_cooldown_active();

// File existence for the executable's candidates and the screen reader's install locations.
Hook<bool(const std::string& path)>& file_exists_hook();
// The waits of this module (kill checks, settle waits, listening polls); fallback: an interruptible
// sleep in slices, each followed by the run's abort test. Tests make them move a manual clock.
Hook<void(double seconds)>& wait_hook();
// One wait of this module: the run's abort test, the wait, the test again. A stopped run ends the
// relaunch, kill or reader check that waits (ScriptExit) on whichever thread runs it, so nothing of it
// happens after "Bot stopped.".
void recovery_pause(double seconds);

// ---- the screen reader ----------------------------------------------------------------------------

inline constexpr double NVDA_RESTART_MIN_GAP = 120.0;
inline constexpr double NVDA_SETTLE_WAIT = 120.0;
inline constexpr double SPEECH_GIVE_UP_AFTER = 900.0;
inline constexpr const char* NVDA_IMAGE = "nvda.exe";
inline constexpr const char* PROBE_MARKER = "Screen reader check.";
inline constexpr double SPEECH_ALARM_GAP = 30.0;
const std::vector<std::string>& nvda_install_locations();

double nvda_restart_at();
void set_nvda_restart_at(double t);
// Seconds until restart_nvda would act again; 0.0 when free.
double nvda_restart_backoff_remaining();
// The setting nvda_restart_enabled, read afresh: off, restart_nvda refuses every restart.
bool nvda_restart_switched_on();
// True when a restart was launched (a plain start with "-r", an elevated one, or the reader's own
// shortcut sent as real key events); false when switched off, too soon, or failed. announce: says
// READER_RESTART_SPOKEN as it begins (past both gates, with a program to start).
bool restart_nvda(bool announce = false);
// Closes the reader's add-on dialogs that a restart puts in front; true when one was closed.
bool clear_nvda_popups();
// The reader's program as the process listing last showed it running: a restart of a reader that
// died starts it from there. Kept for the life of the process; forget_reader_path is for tests.
void note_reader_running(platform::Pid pid);
std::string last_reader_path();
void forget_reader_path();

double speech_down_since();
void set_speech_down_since(double t);
bool speech_bail();
void set_speech_bail(bool on);
double speech_alarm_last();
void set_speech_alarm_last(double t);
// The current outage's refused restart (switched off) has been logged and its alarm sounded: later
// ladders of the same outage say neither again.
bool reader_outage_told();

// A process named "nvda.exe" runs, or that cannot be found out.
bool nvda_process_alive();
// The reader took and spoke the marker within the acceptance bound, or a line reached the speech
// stream before the time-out; true as well when the probe cannot be made.
bool speech_echo_probe(double timeout = 5.0);
bool speech_is_alive(double probe_secs = 25.0);
bool wait_for_speech(double timeout = NVDA_SETTLE_WAIT);
void speech_alarm(const std::string& msg);
// The ladder a recovery runs before it touches the login screen: prove speech, else restart the
// reader and wait until it talks, else give up loudly. False sets speech_bail. before_login false:
// no login waits on it (the run's own watch), and its give-up line says so.
bool ensure_speech_alive(const std::string& where = "", double probe_secs = 25.0, bool before_login = true);

// While a run is up, a text the reader answers "not spoken" starts the ladder above on a thread of
// its own (one at a time, never beside a recovery, which runs it itself). After a ladder that did not
// bring the reader back, the next one waits READER_RETRY_AFTER.
inline constexpr const char* READER_WATCH_THREAD = "corvel-reader-watch";
inline constexpr const char* READER_WATCH_STAGE = "a text went unspoken";
inline constexpr double READER_RETRY_AFTER = 60.0;
inline constexpr double READER_BUSY_RETRY = 5.0;
// Between two questions to a restarted reader whose program runs.
inline constexpr double READER_ASK_EVERY = 5.0;
// The run's start notes where the reader runs and begins watching; the stop ends it.
void start_reader_watch();
void stop_reader_watch();
bool reader_watch_on();
// What a refusal does (installed into speak's hook); true when it started a ladder.
bool on_reader_refused();
// True while the watch's ladder runs.
bool reader_ladder_running();
// The watcher's look between texts: a reader this run saw running whose process has gone starts the
// ladder as a refused text would; after a ladder that did not bring it back, a reader whose process
// runs again is asked (at once when it was seen gone), so what it refused is said again when it is
// back, restarted by hand or not.
void look_at_reader();
// What the ladder says to the user itself.
inline constexpr const char* READER_RESTART_SPOKEN = "Restarting the screen reader.";
inline constexpr const char* READER_RESTART_LINE_THREAD = "corvel-reader-restart-line";
inline constexpr const char* IN_PLACE_LOGIN_LINE_THREAD = "corvel-login-in-place-line";
inline constexpr const char* IN_PLACE_LOGIN_SPOKEN = "Trying to log back in.";
inline constexpr const char* READER_ALARM_SPOKEN =
    "The screen reader is not answering. Please restart NVDA with control alt N.";
// Whether the speech stream runs; fallback: speech::running().
Hook<bool()>& speech_running_hook();

// ---- game signals and the network hold ----------------------------------------------------------

using SilenceWatchState = shared_state::SilenceWatchState;
inline constexpr double NET_LOG_EVERY = 30.0;
inline constexpr double NET_OFFLINE_LOG_EVERY = 300.0;
inline constexpr double NET_ALARM_EVERY = 120.0;
inline constexpr double NET_PROBE_TIMEOUT = 2.0;

// Seconds since the newest game signal (a live position, a kill, live HP); nullopt when none.
std::optional<double> game_signals_age();
// "host:port[,host:port...]" as probe targets; nullopt for empty or malformed text.
std::optional<std::vector<std::pair<std::string, int>>> net_probes_from_text(const char* text);
// The connection probe's targets, tried in order (three public DNS resolvers on port 53 by default,
// or those CORVEL_TEST_NET_PROBES names).
std::vector<std::pair<std::string, int>> net_probes();
void set_net_probes(std::vector<std::pair<std::string, int>> targets);
// The cached verdict and when it was claimed (tests and the binding).
void reset_net_cache();
// Claims the throttle slot `key` of the shared outage clock: true for one caller per interval.
bool net_due(const std::string& key, double now, double every);
// The silence is a network outage (a responsive game window): the caller holds. tag_age: the
// caller's silence in whole seconds, for the log line only (0: not given).
bool read_silence_is_network(SilenceWatchState& state, long long tag_age = 0);
// Forgets the outage (the shared clock for every detector); and login_tries unless told not to.
void clear_network_hold(SilenceWatchState& state, bool reset_login_tries = true);
// A copy of the shared outage clock: net_since, net_exhausted (1.0), and the throttle claims.
std::vector<std::pair<std::string, double>> net_state();

// ---- recovery state and the manual-login latch ----------------------------------------------------

inline constexpr double RECOVERY_GRACE_SEC = 45.0;
inline constexpr long long RECOVERY_FAIL_LIMIT = 3;
inline constexpr double MANUAL_ALARM_FAST_GAP = 45.0;    // for the first MANUAL_ALARM_FAST_FOR of an episode
inline constexpr double MANUAL_ALARM_FAST_FOR = 300.0;
inline constexpr double MANUAL_ALARM_SLOW_GAP = 300.0;
inline constexpr double LOCKED_NOTE_GAP = 900.0;

// The latch: automatic recovery gave up after RECOVERY_FAIL_LIMIT counted failures.
bool manual_login_needed();
void set_manual_login_needed(bool on);
long long recovery_fail_streak();
void set_recovery_fail_streak(long long n);
bool recovery_active();
// The watcher saw the game's window and process gone and has not seen them back yet.
bool game_gone();
void set_game_gone(bool on);
// The closed-game line has just told the user the game is being restarted: the relaunch that follows
// does not say its own start line as well. Taken by that relaunch; cleared when the game is back.
void set_relaunch_announced(bool on);
bool take_relaunch_announced();
double recovery_grace_until();
void set_recovery_grace_until(double t);
double manual_alarm_last();
void set_manual_alarm_last(double t);
double manual_alarm_since();
void set_manual_alarm_since(double t);
// When a relaunch last said that it has no program to start (0.0: not this run).
double no_program_said_at();
void set_no_program_said_at(double t);
// How far the last recovery got: "", "kill", "nvda" or "login".
std::string last_recovery_stage();
void note_recovery_stage(const std::string& stage);
// The recovery bracket: begin marks a recovery running (and forgets a speech bail), end opens the grace.
void recovery_begin();
void recovery_end();
// Counts a failed recovery or resets the streak; the third counted failure latches (loudly).
// Nothing counts while this computer is offline or after the screen reader stopped the recovery.
void note_recovery_result(bool ok);
// The manual-login alarm, spaced (force: not); a locked computer gets a quiet note instead.
void fire_manual_alarm(bool force = false);
void clear_manual_login_latch();
// The per-run part of the recovery state back at rest (enabling relaunch does this).
void reset_recovery_run_state();

// ---- restart and login ---------------------------------------------------------------------------

inline constexpr double FRESH_SIGNAL_SEC = 20.0;
inline constexpr double MIN_WINDOW_WAIT = 30.0;
inline constexpr double WINDOW_WAIT_POLL = 0.5;
inline constexpr double MIN_BOOT_WAIT = 3.0;
inline constexpr int LOGIN_ATTEMPTS = 3;
inline constexpr double LOGIN_RETRY_PAUSE = 10.0;

// True while a recovery or an in-place login holds the single-flight lock.
bool recovery_lock_busy();
// A relaunch asked for now would go as far as killing and starting the client: no stop is under way,
// no manual login is awaited and there is a program to start (a locked computer only delays it).
bool relaunch_would_begin();

// ---- logging in place ----------------------------------------------------------------------------

inline constexpr double IN_PLACE_PROBE_SECS = 8.0;
// Called once as an in-place login really begins (the recovery lock taken, the recovery marked
// running), before the reader's proof: a refusal (a manual login awaited, a locked computer, the lock
// held by another recovery) never calls it, so its caller says and counts only what was tried.
using LoginBegun = std::function<void()>;
// One login walk where the client stands (no kill, no relaunch); no_login_needed when the character
// was in the world already (nothing reported). Fallback: the real walk.
Hook<actions::LoginResult(const LoginBegun&)>& login_in_place_hook();
inline actions::LoginResult login_in_place(const LoginBegun& begun = {}) { return login_in_place_hook()(begun); }

// ---- freeze check --------------------------------------------------------------------------------

inline constexpr double LATCH_CLEAR_FRESH_SEC = 20.0;
inline constexpr double STUCK_MENU_AFTER = 300.0;
inline constexpr double UNFOCUSED_GRACE = 60.0;
inline constexpr double DETACHED_GRACE = 120.0;
inline constexpr double NEVER_SEEN_GRACE = 90.0;
inline constexpr long long FREEZE_VERDICTS = 3;
inline constexpr long long IN_PLACE_ATTEMPTS = 3;
inline constexpr double COOLDOWN_LINE_EVERY = 60.0;
inline constexpr double IN_PLACE_REFUSED_LINE_EVERY = 60.0;
inline constexpr double PAUSED_LINE_EVERY = 600.0;

// One freeze check of the watcher: stands down, holds an outage, logs in where the client stands or
// relaunches. Takes none of the shared locks.
void check_frozen(SilenceWatchState& state);

// ---- relaunch switch and process watcher -----------------------------------------------------------

inline constexpr const char* WATCHER_THREAD = "corvel-process-watcher";
inline constexpr double WATCH_TICK = 5.0;
inline constexpr long long WATCH_MISSES = 3;
inline constexpr int BATTERY_WARN_PCT = 30;
inline constexpr int BATTERY_ALARM_PCT = 15;
inline constexpr double BATTERY_WARN_GAP = 180.0;
inline constexpr double BATTERY_ALARM_GAP = 60.0;

// What the user hears when a relaunch has no program to start.
inline constexpr const char* NO_GAME_EXE_SPOKEN =
    "I cannot start the game because game_exe is not set. Please set game_exe in the settings.";
// What the user hears when a relaunch of a frozen client begins.
inline constexpr const char* FROZEN_RELAUNCH_SPOKEN = "The game is frozen. Restarting it.";
// What the user hears when the game they were farming in has closed.
inline constexpr const char* GAME_CLOSED_RELAUNCH_SPOKEN = "The game has closed. Restarting it now.";
inline constexpr const char* GAME_CLOSED_NO_RELAUNCH_SPOKEN =
    "The game has closed. I cannot restart it. Please start the game.";
// What the user hears when the client runs but its agent has stopped answering.
inline constexpr const char* AGENT_OUT_SPOKEN = "The game's agent is not answering.";

// The watcher thread's own record, kept for its life.
struct WatchLoopState {
    long long misses = 0;
    SilenceWatchState frozen_state;  // an absent hits reads as 0
    double last_batt_alarm = 0.0;
    bool seen_game = false;  // a tick found the game's window or its live process
    // Held from the tick that finds a seen game gone until it is back: the menu pause and game_gone.
    std::shared_ptr<void> gone_stand_down;
    bool seen_agent = false;  // a look found the agent answering while the game ran
    // Held from the look that finds the running client's agent silent until it answers again and a
    // death meanwhile has been looked for: the menu pause and agent_out.
    std::shared_ptr<void> agent_out_stand_down;
};
// One tick of the watcher after its sleep: idles while off, aborted or paused, watches the battery,
// runs the freeze check while the window is there (relaunch on), says a game that has closed and
// stands the run down for it, and relaunches after WATCH_MISSES misses (relaunch off: stops the run).
void watch_tick(WatchLoopState& loop);
// A look between ticks, woken by a sign that the game may have closed: a game whose known process
// has ended is said and stood down for at once, before the faults its absence causes elsewhere speak.
void look_for_closed_game(WatchLoopState& loop);
// The run's own watch (run control's start and stop): the watcher also runs while relaunching is
// off, so a closed game is said and the run stopped instead of farming into nothing.
void start_game_watch();
void stop_game_watch();
Hook<bool()>& game_watch_on_hook();  // fallback: the run's watch is on
inline bool game_watch_on() { return game_watch_on_hook()(); }
// A sign that the game may have closed (its agent's line went): the watcher looks at once.
void wake_watcher();
// Whether a watcher is to keep running, and how many watcher threads run right now.
bool watcher_running();
int live_watchers();
// The watcher's tick length (WATCH_TICK; flows under test shorten it).
double watch_tick_seconds();
void set_watch_tick_seconds(double s);
// The run's abort flag (run control's); fallback: not aborted.
Hook<bool()>& run_aborted_hook();

// Installs process supervision's answers into the modules below.
void install_hooks();

}  // namespace corvel::process
