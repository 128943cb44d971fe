#pragma once
// The hearthstone teleport: flee to town with the item's hotkey and prove the landing by the change
// of map. Farm scripts use it to escape a tracked boss; on false they walk out instead.
//
//   if (!session::use_hearthstone()) walk_out();
namespace corvel::session {

inline constexpr double HEARTHSTONE_PASS = 0.5;
inline constexpr double HEARTHSTONE_SETTLE = 20.0;  // agent reads stay off while the world rebuilds

// Presses hearthstone_key (nothing when it is blank, unbound or used up) and waits up to
// `wait_map_change` seconds for the map name to change (letter case ignored). After the cast grace
// it presses "e" on every pass: the position announcement refreshes the map name of a teleport the
// game does not announce, and cannot cancel one that landed. Plain sleeps; errors of a key press or
// the map read reach the caller.
bool use_hearthstone(double wait_map_change = 32.0);

}  // namespace corvel::session
