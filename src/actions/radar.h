#pragma once
// The radar's mode, set by ear. The game lists what is around the character in one of four modes
// ("all", "own side", "enemies", "NPCs"); "v" moves to the next and the game speaks its name. The
// target-cycle keys step only through the current mode's list, so a shop search needs NPCs and the
// combat worker needs enemies. The mode lives in the game; nothing here remembers it.
//
//   if (!actions::enable_npcs_mode()) ...            // the radar never said NPCs within 8 presses
//
// Every press moves the radar on, so a reply the listener missed must not lead straight to another
// press: after a silent window the internal forms wait and look at the newest line first.
// Misses are reported only by the result.
#include <string>
#include <string_view>
#include <vector>

namespace corvel::actions {

// Listening windows (seconds) and press limits.
inline constexpr double RADAR_LISTEN = 1.5;
inline constexpr double RADAR_QUIET_RECHECK = 0.6;
inline constexpr double ENEMY_MODE_LISTEN = 0.5;
inline constexpr int NPCS_MODE_PRESSES = 8;
inline constexpr int ENEMY_MODE_PRESSES = 10;
// How far back enable_npcs_mode looks for a recent "NPCs" before it presses anything.
inline constexpr double NPCS_RECENT_WINDOW = 3.0;

// A line that names another mode than NPCs: holds "enemies" or "own side", or is "all" itself.
bool is_other_mode_line(std::string_view line);
// The texts of the last few seconds, oldest first, show the radar standing on NPCs: the newest holds
// "npcs" and neither of the two before it names another mode.
bool npcs_recently_heard(const std::vector<std::string>& texts);

// The radar on enemies, for the combat worker: at most max_cycles presses.
bool ensure_enemies_mode(long long max_cycles = 8);
// The radar on NPCs; unless force, a recent "NPCs" answers without a press.
bool enable_npcs_mode(bool force = false);
// The script's form: short windows, no quiet wait, at most 10 presses.
bool enable_enemy_mode();

}  // namespace corvel::actions
