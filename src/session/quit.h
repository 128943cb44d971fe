#pragma once
// Closing the game client for good: Escape held until its window is gone.
//
//   session::quit_game(60.0);   // the full-bag quit, the farm chain, the script API
namespace corvel::session {

inline constexpr double QUIT_KEY_REPEAT = 0.3;  // a fresh key-down this often, the way a held key repeats

// Sends an Escape key-down every 0.3 s while the game window exists, for at most `timeout` seconds,
// and exactly one key-up on every way out. True when the window is gone (also when there was none),
// false when it outlived the timeout or Escape's code could not be resolved (then nothing is sent).
// An error of the window test or a key-down reaches the caller after the key-up.
bool quit_game(double timeout = 60.0);

}  // namespace corvel::session
