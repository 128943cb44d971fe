#pragma once
// The synchronisation objects every thread of the system shares, and the menu pause.
//
//   { std::lock_guard g(shared_state::info_lock); hp_ = hp; mp_ = mp; }   // microseconds only
//   { std::lock_guard g(shared_state::query_lock); press("r"); wait_reply(); }
//   { auto pause = shared_state::background_paused(); drive_the_bag(); }  // background threads stay off the keys
//   if (shared_state::pause_background.is_set()) continue;                 // readers only test the event
//
// Lock order (ranked in base/lock_ranks.h, checked in tests): typing_exclusive, bag_lock, query_lock,
// info_lock; under info_lock only the position key's press and leaf locks. The menu pause never waits,
// so it has no place in that order: flows enter it both inside and outside bag_lock, typing_exclusive
// and query_lock.
//
// Each object exists once per process and is never destroyed (daemon threads may still use them while
// the process exits).
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "base/sync.h"

namespace corvel::shared_state {

// A thread's identity: equal for the same live thread, different between live threads; the same
// number as Python's threading.get_ident() for that thread.
using ThreadIdent = std::uint64_t;
ThreadIdent current_thread_ident();

// Short-held (microseconds): compound values read or written as one (HP/MP, tile x/y, map name,
// potion counters). Never held across a key press, a wait or the taking of another lock.
extern Lock& info_lock;
// One stat query in flight at a time: taken before the query key, released when its reply came or timed out.
extern RLock& query_lock;
// One bag-panel flow at a time.
extern RLock& bag_lock;
// One thread typing text into the game at a time.
extern Lock& typing_exclusive;

// While set, the watchdog pump skips its game-focus check. Set at load.
extern Event& suppress_focus_pause;
// The game connection is lost.
extern Event& game_disconnected;
// A login walk is running.
extern Event& login_in_progress;
// A menu, bag or NPC flow owns the client. Set and cleared only by the menu-pause operations below.
extern Event& pause_background;

// The thread that runs the login walk, or none. The walk stores its own identity right after setting
// login_in_progress and none again before clearing it.
std::optional<ThreadIdent> login_thread_ident();
void set_login_thread_ident(std::optional<ThreadIdent> ident);

// True only on the thread that runs the current login walk.
bool login_walk_is_mine();

// Start of every run: the pause back to free, game_disconnected and login_in_progress cleared,
// suppress_focus_pause set. Leaves login_thread_ident, the last flow end and the locks alone.
void reset_run_state();

// Hands back every share of the pause the calling thread holds; returns how many (0 when none).
int release_my_background_pause();
// Takes `mine` shares back for the calling thread; nothing at all when mine is 0 (or negative).
void restore_background_pause(int mine);

// Seconds since the last guard end that left the pause free; none when no such end happened since load.
std::optional<double> seconds_since_menu_flow();

// Scoped guard of the menu pause: one share for the calling thread from construction to destruction.
// Nested guards on one thread count. Begin and end on the same thread.
class BackgroundPause {
public:
    BackgroundPause();
    ~BackgroundPause();
    BackgroundPause(const BackgroundPause&) = delete;
    BackgroundPause& operator=(const BackgroundPause&) = delete;

    // The guard's two operations, for callers (the binding) that cannot use a C++ scope.
    static void begin();
    static void end();
};

// Scoped guard that hands the calling thread's shares back for its scope (a wait for an outside
// condition inside a menu flow) and takes the same number back at its end.
class BackgroundPauseReleased {
public:
    BackgroundPauseReleased() : mine_(release_my_background_pause()) {}
    ~BackgroundPauseReleased() { restore_background_pause(mine_); }
    BackgroundPauseReleased(const BackgroundPauseReleased&) = delete;
    BackgroundPauseReleased& operator=(const BackgroundPauseReleased&) = delete;

    int mine() const { return mine_; }

private:
    int mine_;
};

// [[nodiscard]] factories: `auto g = background_paused();` (a discarded guard would end at once).
[[nodiscard]] inline BackgroundPause background_paused() { return {}; }
[[nodiscard]] inline BackgroundPauseReleased background_pause_released() { return {}; }

// Wraps an operation so that every call runs inside a fresh menu-pause guard; results and errors
// pass through, the share is back before either reaches the caller.
template <class Fn>
auto paused_background(Fn fn) {
    return [fn = std::move(fn)](auto&&... args) -> decltype(auto) {
        BackgroundPause guard;
        return fn(std::forward<decltype(args)>(args)...);
    };
}

namespace detail {
// Stores the current monotonic reading as the last flow end.
void note_menu_flow_ended();
// Snapshots of the pause accounting, for diagnostics and tests.
int pause_depth();
std::map<ThreadIdent, int> pause_threads();
// 0.0 when no flow has ended since load.
double menu_flow_ended_time();
// Back at "no flow has ended since load".
void forget_menu_flow_ended();
}  // namespace detail

}  // namespace corvel::shared_state
