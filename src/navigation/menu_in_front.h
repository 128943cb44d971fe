#pragma once
// A walk that stands still asks first whether a menu or panel is in front of the world: there the
// direction keys move the menu's cursor, so standing still is neither a wall, nor creatures pinning the
// character, nor the server refusing to move it. What is found open is closed, and said.
//
//   if (clear_menu_in_front(cx, cy) == MenuInFront::closed) walk_on();   // spoken once it is closed
#include "navigation/hooks.h"

namespace corvel::navigation {

// Asks menu_in_front_hook and says what it found: a menu closed (spoken), or one that stays open
// (spoken, at most once a minute). Never raises an ordinary error: a check that fails is none.
MenuInFront clear_menu_in_front(int cx, int cy);

}  // namespace corvel::navigation
