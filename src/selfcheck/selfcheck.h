#pragma once
// The self-check: a thread (corvel-selfcheck) that looks at the run's numbers every two minutes and
// says out loud when a farming run has stopped doing what every farming run does: killing, moving,
// ending fights in kills, and not spending the hour shopping. It never stops the run, never presses a
// key; a threshold cannot tell a broken run from an unlucky one.
//
//   selfcheck::start();   // after stats::start() at run start
//   selfcheck::stop();    // after stats::stop()
#include <optional>
#include <string>

namespace corvel::selfcheck {

inline constexpr double MIN_KILLS_PER_HOUR = 20.0;
inline constexpr double MAX_STILL_SECONDS = 300.0;
inline constexpr double MAX_WASTED_RATIO = 3.0;
inline constexpr double MAX_RESTOCK_SHARE = 0.6;
inline constexpr double GRACE_SECONDS = 600.0;     // nothing is judged in a run's first ten minutes
inline constexpr double RATE_WINDOW = 900.0;
inline constexpr long long MIN_FIGHTS_JUDGED = 40;
inline constexpr double RESTOCK_MIN_UPTIME = 1800.0;
inline constexpr double OLD_THREAD_GRACE = 2.0;

// Nothing when the setting selfcheck is false; otherwise (re)starts the thread corvel-selfcheck with
// empty strike counts. Safe to call twice: only one thread goes on checking.
void start();
// Sets the check thread's stop event: it ends at once when waiting, or after the cycle in progress.
void stop();

// Seconds between two checks (120 unless a test changes it).
double every();
void set_every(double seconds);

// One cycle of checks (the thread's body calls it; tests call it directly).
void check_once();
// Why the game world is out of reach, from what the other subsystems already know; nullopt when it is not.
std::optional<std::string> world_unreachable();
// Counts one more failure of `key` and logs it; the first three in a row and every fifteenth are spoken.
void speak_and_log(const std::string& key, const std::string& msg, const std::string& spoken);
// The count of consecutive failed checks of `key` (0 when it is passing).
int strikes(const std::string& key);
// Whether a check thread is running.
bool running();

// Tests: strike counts and the remembered tile forgotten, the interval back to 120 s.
void reset_for_tests();

}  // namespace corvel::selfcheck
