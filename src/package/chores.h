#pragma once
// Script chores that run control calls at a run's stop.
//
// The interval timers are package/intervals.h; the card pause is package/xp_card.h.
#include <optional>
#include <string>

#include "package/xp_card.h"

namespace corvel::package {

// Cancels every interval timer the script set.
void clear_intervals();

// Plays a sound file without waiting, on a short-lived thread "corvel-audio": a ".wav" file (any
// letter case) through PlaySound, anything else (or a WAV the sound call refused) through a
// PowerShell sound player whose output is discarded. A relative path lies below the root folder.
void playfile(const std::string& filepath);
// The PowerShell command line that plays `path` to its end (the path single-quoted, its quotes doubled).
std::string powershell_play_command(const std::string& path);

}  // namespace corvel::package
