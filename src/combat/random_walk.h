#pragma once
// Three small background features a farm script switches on: walking to random tiles inside a box,
// stopping the run when the experience still needed falls to a threshold, and pressing Escape at a
// fixed interval to clear dialogs that would otherwise hold the game.
//
//   combat::set_movement_bounds(100, 200, 100, 200);  combat::start_random_going();
//   combat::enable_xp_control(500000);                 // the run stops at 500000 still needed
//   combat::enable_key_esc(5.0);
#include <utility>

namespace corvel::combat {

// Ends given in either order are put low first, so a box is never empty.
void set_movement_bounds(int x1, int x2, int y1, int y2);
std::pair<std::pair<int, int>, std::pair<int, int>> movement_bounds();
void start_random_going(double direction_update = 3.0);
void stop_random_going();
bool random_going();

// The character panel's line that names the experience still needed.
inline constexpr const char* XP_PATTERN = R"(upgrading requires (\d+) experience)";
void enable_xp_control(long long min_xp, double check_every = 60.0);
void disable_xp_control();
bool xp_control_enabled();
// One check: presses the panel key with the listener already armed, so a prompt reply is heard;
// true when the run was stopped (at most min_xp still needed).
bool xp_check_once(long long min_xp);

void enable_key_esc(double interval_sec = 10.0);
void disable_key_esc();
bool key_esc_enabled();

}  // namespace corvel::combat
