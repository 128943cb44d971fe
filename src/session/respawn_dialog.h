#pragma once
// The box the game opens once the city respawn was chosen: its question row ignores Enter, "a", "d"
// and "w"; one "s" moves onto "Confirm", and Enter there respawns. The routine reads the newest game
// line as the row under the cursor, then steps down with "s", reading the row each key drew, and
// presses Enter on a row that is exactly "Confirm" and on no other, so it never wanders into a
// neighbouring dialog and confirms that. A slow row is waited for within the steps' whole time.
//
//   if (!session::confirm_respawn_dialog()) leave_it_to_the_world_wait();
namespace corvel::session {

inline constexpr int RESPAWN_CONFIRM_TRIES = 6;
inline constexpr double RESPAWN_CONFIRM_STEP_WAIT = 1.0;

// True once Enter was pressed on the "Confirm" row; false (logged, no Enter) when no such row was
// heard within `tries` steps. Takes no lock; a key press's error passes to the caller.
bool confirm_respawn_dialog(int tries = RESPAWN_CONFIRM_TRIES);

}  // namespace corvel::session
