#pragma once
// What the background hotkeys do, background mode, and the script-name hint of the check-in.
//
//   package::hotkey_pause();            // game_paused "True" <-> "False"
//   package::toggle_background_mode();  // on for good: keys go through the in-game agent
#include <functional>
#include <string>
#include <vector>

namespace corvel::package {

// Says "Stopping the bot." and stops the run.
void hotkey_stop();
// Flips the run flag game_paused; says "Resuming." when it was paused.
void hotkey_pause();
// Speaks the statistics summary, or "<k> kills, on <map>, health <hp>, paused|running,
// background|foreground" when there is none.
void hotkey_status();
std::string status_line();
// Mutes or unmutes the game's own speech through the agent; never throws.
void toggle_game_speech();
// Turns background mode on (once; later calls do nothing).
void toggle_background_mode();

// The farm script's file name from the command line ("" when none).
std::string script_name_hint();
// Where the command line comes from (the scripting host's argv, first entry included); nullptr: none.
using ArgvProvider = std::function<std::vector<std::string>()>;
void set_argv_provider(ArgvProvider provider);

}  // namespace corvel::package
