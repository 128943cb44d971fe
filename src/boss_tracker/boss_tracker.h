#pragma once
// The boss watch: sightings and deaths of the bosses a script watches for.
//
// Not built yet: boss_tracker/standin.cpp watches nothing, so the reset has nothing to clear.
namespace corvel::boss_tracker {

// Switches the watch off and forgets its events, entity log times, last sighting, last summary and
// last distance.
void reset();

}  // namespace corvel::boss_tracker
