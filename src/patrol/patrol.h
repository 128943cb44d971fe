#pragma once
// Farm patrol, mob vision and hazards: what a run's start asks of them, and the module's wiring.
#include <optional>

namespace corvel::patrol {

// Empties the declared hazard zones; the hazard clearance back to 0, the hazard region to none; and
// gives attacks back when the hazard combat switch still holds them off from an earlier run.
void reset_hazard_zones();
// Whether a monster at world (wx, wy) stands in an armed hazard zone widened by pad tiles (pi, pj:
// the character's world position; px, py: its tile). The hunt leaves such monsters alone.
bool mob_in_hazard(long long wx, long long wy, double pi, double pj, double px, double py,
                   std::optional<double> scale, int pad = 5);
// Forgets the names learned as real monsters this run.
void reset_monster_names();

// Sets the hooks of lower modules that patrol answers (navigation's snapshot reader, the hazard
// rectangles and position trigger, the fight-back's release of the hazard hold). Idempotent.
void install_hooks();

}  // namespace corvel::patrol
