#pragma once
// The named procedures of one farm_patrol call that its turns and its passes share: the stop check,
// the death-recovery wait, the experience card, box growth, the two map guards, the progress check
// and the bot stop. All run on the loop's thread over the call's state.
#include <string>

#include "patrol/patrol_call.h"

namespace corvel::patrol {

// The character stands on the farm map (the map name asked afresh, and its id where the farm's is known).
bool on_farm_map(const PatrolCall& call);
// The name the keyed services of the call use: the farm map's own name once known, else the region.
const std::string& keyed_region(const PatrolCall& call);
// On the farm map under a name not yet keyed: the map's name becomes the call's key (logged once per
// name), wall learning follows it and the box is seeded afresh when the set-up is behind. True when
// the key changed.
bool settle_farm_map(PatrolCall& call, bool after_set_up = true);
// The map id the game reports now; nullopt when it reports none.
std::optional<long long> map_id_here();
// The call's farm map is map `id` from now on (nothing for nullopt); the running call's farm_map_id()
// answers it.
void note_farm_id(PatrolCall& call, std::optional<long long> id);
// The patrol box seeded from what the keyed region learned (and the farm bounds).
void seed_box(PatrolCall& call);

// The camp upkeep, the public-farm budget, then the script's stop_when (a raising one counts as false).
bool stop_requested(PatrolCall& call);
// Returns once no death recovery runs; logs each minute it waits.
void wait_recovery(PatrolCall& call);
// Asks the experience card to run; a failure is dropped.
void xp_card_should_be_running();
// Widens the patrol box to the character's tile (not while a camp holds the box, not off the farm map,
// not outside the farm bounds).
void grow(PatrolCall& call);
// A kill or a move since the last call.
bool made_progress(PatrolCall& call);
// Speaks msg, stops the bot and throws ScriptExit; returns at once, doing nothing, while a game
// recovery runs or game relaunch is on.
void stop_bot(const std::string& msg);

// The map guard at the head of a turn: true when the character is on the farm map (the turn goes on);
// otherwise it tries the way back, may stop the bot, and the turn ends.
bool map_guard_at_turn(PatrolCall& call);
// The map guard after a leg that ended off the farm map; the pass ends after it.
void map_guard_after_leg(PatrolCall& call);
// The progress check after a leg on the farm map; returns whether progress was seen.
bool progress_check_after_leg(PatrolCall& call, bool arrived);

// A sleep of the loop, in slices that each pass the run's abort pump.
void patrol_sleep(double seconds);

}  // namespace corvel::patrol
