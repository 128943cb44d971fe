#pragma once
// Who holds the menu pause: a flow that holds it itself (an NPC step walking closer to its NPC) is
// not kept off the keys by its own share.
//
//   if (shared_state::background_paused_by_others()) wait_for_the_flow();

namespace corvel::shared_state {

// Whether a thread other than the calling one holds a share of the menu pause.
bool background_paused_by_others();

}  // namespace corvel::shared_state
