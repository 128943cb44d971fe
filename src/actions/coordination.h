#pragma once
// How threads that never call one another agree on who owns the character: the walk pause (a fight
// or a menu flow holds the walking still), the movement stop (walking ends at once) and the
// death recovery (shared_state/errands.h).
//
//   actions::claim_nav_pause();  fight();  actions::set_nav_paused(false);   // plain release
//   actions::defer_nav_pause_clear();      // the fight ended inside a menu flow: clear once it is over
//   actions::stop_go();                    // every walk ends; the direction keys come up
//   if (shared_state::is_death_recovering()) return;   // menu flows give way
//
// Plain values read and written whole from any thread, without a lock. The claim raises the
// generation before it sets the flag, so a reaper that sees a newer claim's flag also sees its
// generation. None of them is reset at the start of a run.
#include "base/sync.h"

namespace corvel::actions {

bool nav_paused();
void set_nav_paused(bool on);
long long nav_pause_gen();
// Generation + 1, then the flag.
void claim_nav_pause();
// Starts "corvel-navpause-reaper": once the menu pause is free (tested every 0.2 s, for at most
// max_wait seconds), it clears the walk pause unless a newer claim came after this call.
void defer_nav_pause_clear(double max_wait = 300.0);

bool movement_stopped();
void set_movement_stopped(bool on);
// The flag, then key-ups of w, a, s and d (held or not).
void stop_go();
// The flag false; no key, the walk pause untouched.
void start_go();

// A walk that belongs to the holder of the walk pause (the fight's own walk to a corpse) marks its
// thread for its length: that thread walks through the pause, every other walk still holds still.
void set_walks_through_pause_here(bool on);
bool walks_through_pause_here();

}  // namespace corvel::actions
