#pragma once
// The focus-loss watchdog: stage 4 of check_abort, and the beep alarm other watchdogs use too.
namespace corvel::package {

// Returns at once in background mode or while the game has the focus; holds the caller otherwise.
void focus_stage();
// Keys go straight into the client (the agent is attached); false when that cannot be told.
bool input_is_in_process();
// The locked-computer line, at most once per 900 s.
void log_locked_once();
// Plays the alarm's four tones on a daemon thread and returns at once; never fails.
void alarm_beep();

}  // namespace corvel::package
