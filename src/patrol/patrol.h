#pragma once
// Farm patrol, mob vision and hazards: what a run's start asks of them.
//
// Not built yet: patrol/standin.cpp has nothing learned and nothing declared, so both resets have
// nothing to clear.
namespace corvel::patrol {

// Empties the declared hazard zones; the hazard clearance back to 0, the hazard region to none.
void reset_hazard_zones();
// Forgets the names learned as real monsters this run.
void reset_monster_names();

}  // namespace corvel::patrol
