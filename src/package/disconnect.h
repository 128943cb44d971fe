#pragma once
// The disconnect ladder: stage 3 of check_abort. Every thread parked while game_disconnected is set
// shares one ladder per outage (relaunch once, position probe, login walk, nags), each step claimed
// once under _dc_lock.
#include <string_view>

#include "base/hook.h"

namespace corvel::package {

// Claims one slot of the shared ladder ("nag", "login", anything else: the offline message): false
// when `now` is before the slot, else moves the slot to now + gap and answers true.
bool dc_claim(std::string_view which, double now, double gap);
// The one relaunch of this outage: true for the first caller only.
bool dc_claim_relaunch();
// The same claims bound to one outage, the one that began at `since`: they win only while the ladder
// is still armed with it (non-zero and unchanged), tested under the ladder's lock together with the
// slot. A parked thread claims this way, since another may end the outage and reset the ladder at any
// moment between this thread's own test of game_disconnected and its claim.
bool dc_claim_in(double since, std::string_view which, double now, double gap);
bool dc_claim_relaunch_in(double since);
// What runs just before a bound claim ("login", "nag", "offline", "relaunch") takes the ladder's lock:
// nothing; a test ends the outage there, as another parked thread may.
Hook<void(std::string_view)>& dc_before_claim_hook();
// Holds the caller until game_disconnected is clear (check_abort tests the entry condition).
void disconnect_stage();

}  // namespace corvel::package
