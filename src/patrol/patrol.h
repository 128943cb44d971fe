#pragma once
// Farm patrol, mob vision and hazards: what a run's start asks of them, and the module's wiring.
//
// The hazard zones are not built yet: patrol/standin.cpp declares none, so their reset has nothing
// to clear.
namespace corvel::patrol {

// Empties the declared hazard zones; the hazard clearance back to 0, the hazard region to none.
void reset_hazard_zones();
// Forgets the names learned as real monsters this run.
void reset_monster_names();

// Sets the hooks of lower modules that patrol answers (navigation's snapshot reader). Idempotent.
void install_hooks();

}  // namespace corvel::patrol
