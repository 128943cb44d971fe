#pragma once
// Sitting out a relaunch that another thread runs. A step asked for while the game is relaunched, logged
// back in or in the grace after it (a closed client and a silent agent count too) cannot press a key
// until the game is back; it waits here, then starts afresh from where the character stands.
//
//   if (shared_state::another_thread_restarts_the_game()) log("waiting for the game");
//   const auto w = shared_state::wait_for_the_game(patrol::stop_condition_fired);
//   if (w.end != shared_state::GameWaitEnd::back) return false;
#include <functional>

namespace corvel::shared_state {

// The most a step waits for the game to be back: its window, boot, screen reader and login, and the
// grace after them.
inline constexpr double RELAUNCH_WAIT_MAX = 600.0;
inline constexpr double RELAUNCH_POLL = 0.2;

// A relaunch, its login walk or the grace after it, a closed client or a silent agent owns the game.
// Never on the relaunch's or the login walk's own thread, which would wait for itself.
bool another_thread_restarts_the_game();

enum class GameWaitEnd {
    back,       // the game is back and logged in (at once when nothing restarted it)
    death,      // a death recovery began: the login found the character dead
    stopped,    // the caller's stop condition held
    timed_out,  // RELAUNCH_WAIT_MAX passed
};

struct GameWait {
    GameWaitEnd end = GameWaitEnd::back;
    double waited = 0.0;  // seconds
};

// Waits while another thread restarts the game, polling every RELAUNCH_POLL through the run's abort
// pump (its stop and Ctrl-C pass). stop_when: the caller's own end; empty: none.
GameWait wait_for_the_game(const std::function<bool()>& stop_when = {});

}  // namespace corvel::shared_state
