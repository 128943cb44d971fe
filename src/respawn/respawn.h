#pragma once
// The spawn clock: sightings per spawn slot and the tallies of its predictions.
//
// Not built yet: respawn/standin.cpp has no slots, so the reset has nothing to clear.
namespace corvel::respawn {

// Every slot's last sighting and absence count to 0, its death and vanish marks cleared, and the
// prediction tallies zeroed.
void reset();

}  // namespace corvel::respawn
