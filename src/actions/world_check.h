#pragma once
// Proving that the game world, not a menu or a text box, has the keyboard: the position key "e" is
// answered with a position line only in the world. Getting back to it closes what is open one
// Escape at a time with a probe between, never blind (an Escape with nothing open opens the game
// menu).
//
//   if (!actions::ensure_in_the_world("before starting the patrol")) ...   // carries on regardless
#include <string_view>

#include "base/hook.h"

namespace corvel::actions {

inline constexpr double WORLD_PROBE_SECS = 1.2;
inline constexpr int WORLD_ESCAPE_TRIES = 4;

// Presses "e" once; true when a position-shaped line arrives within `timeout`. Never throws.
bool in_the_world(double timeout = WORLD_PROBE_SECS);

// True when the world has the keyboard at the end. Tests script it here for every caller; the
// fallback is the real walk.
Hook<bool(std::string_view why, int tries)>& ensure_in_the_world_hook();
inline bool ensure_in_the_world(std::string_view why = {}, int tries = WORLD_ESCAPE_TRIES) {
    return ensure_in_the_world_hook()(why, tries);
}

// How a flow gives the keyboard back when it ends: one Escape, 0.2 s apart, for each layer the flow
// knows it left open, then whatever may still be in front closed one Escape at a time with a probe
// between. A blind Escape more would open the game menu wherever the known ones had closed the last
// layer, and the next walk would stand still behind it. True when the world has the keyboard.
//
//   (void)actions::hand_back_the_keyboard(panel_open ? 1 : 0, "closing the XP card's panel");
bool hand_back_the_keyboard(int open_layers, std::string_view why);

}  // namespace corvel::actions
