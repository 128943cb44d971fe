#pragma once
// The potion scan: a walk of the bag's "Potion and Food" list with the Down key that sets the stored
// counts of the four potions (and of the rice roll, repair tool and emergency item where it met
// them) all at once at the end. It reads the speech history after every press, not the last spoken
// line, so a stat reply or announcement between two rows hides neither row.
//
//   auto result = health::scan_potions();      // then read health::get_potion_counts()
#include "health/bag_lines.h"

namespace corvel::health {

inline constexpr int SCAN_MAX_STEPS = 80;
inline constexpr int SCAN_EMPTY_STEPS = 5;

// {} when the tracked boss is up; the four potion slots at -1 during death recovery or with no live
// world (nothing pressed in any of these); else the walk's seven slots (potions from 0, extras from
// -1). Whether the walk read the bag shows in the stored counts, not here.
BagItemCounts scan_potions();

}  // namespace corvel::health
