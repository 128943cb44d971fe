#pragma once
// The walk-abort hook of one patrol leg (declared in picker.h: spin_arm, spin_disarm, spin_reason)
// and what the rest of the module reads or leaves for it.
//
//   patrol::set_hazard_bail("escaped a hazard — dropping the walk that led into it");  // escape walk
//   patrol::clear_spin_target();
//   if (auto why = patrol::spin_check()) end_leg(*why);   // navigation's walker, via the walk check
#include <optional>
#include <string>

#include "base/tiles.h"
#include "patrol/picker.h"

namespace corvel::patrol {

inline constexpr double SPIN_RECHECK_FLOOR = 0.35;

// The hook itself: a reason to end the leg, or none to walk on. Never blocks, never reads the game.
std::optional<std::string> spin_check();

// The armed leg's hunt bounds and region (none outside a leg).
std::optional<TileRect> spin_leg_bounds();
std::optional<std::string> spin_leg_region();
std::optional<std::string> spin_mode();
std::optional<HuntPick> spin_target();

// The hazard escape's hand-off: the next check cuts the leg with this text.
void set_hazard_bail(std::optional<std::string> text);
void clear_spin_target();
// The walk check of a walk that is no patrol leg (the walk to a chest): only the escape's bail cuts it.
std::optional<std::string> hazard_bail_check();

// The hook's throttle and retarget clocks, and its reason, back to their load values (the hunt reset).
void reset_spin_clocks();

}  // namespace corvel::patrol
