#pragma once
// The disconnect ladder: stage 3 of check_abort. Every thread parked while game_disconnected is set
// shares one ladder per outage (relaunch once, position probe, login walk, nags), each step claimed
// once under _dc_lock.
#include <string_view>

namespace corvel::package {

// Claims one slot of the shared ladder ("nag", "login", anything else: the offline message): false
// when `now` is before the slot, else moves the slot to now + gap and answers true.
bool dc_claim(std::string_view which, double now, double gap);
// The one relaunch of this outage: true for the first caller only.
bool dc_claim_relaunch();
// Holds the caller until game_disconnected is clear (check_abort tests the entry condition).
void disconnect_stage();

}  // namespace corvel::package
