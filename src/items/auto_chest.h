#pragma once
// The auto chest: a game line naming a chest ("<name> Chest;...") starts, on "corvel-chest", a flow
// that holds combat off, lets the radar find the chest and walk beside it, and opens it with Enter
// twice. One flow at a time: lines heard while one runs are dropped (its own radar search names the
// chest again). The flow gives back exactly what it switched off: attacks and the combat worker that
// were off before the chest stay off.
//
//   items::enable_auto_chest();     // once at a farm script's start; twice installs one handler
//   items::disable_auto_chest();    // a flow already accepted still runs to its end
#include <string>

namespace corvel::items {

inline constexpr const char* CHEST_PATTERN = "Chest;";
inline constexpr const char* CHEST_THREAD = "corvel-chest";

void enable_auto_chest();
void disable_auto_chest();
bool auto_chest_enabled();
// A chest flow is running.
bool chest_flow_active();

// The flow itself, on the calling thread (the handler runs it on its own thread).
void run_chest_flow();

}  // namespace corvel::items
