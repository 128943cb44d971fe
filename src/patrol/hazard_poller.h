#pragma once
// The hazard poller "corvel-hazard": the backup watcher of the armed zones. Every `interval` seconds
// it passes the run's pump, then (unless a menu flow owns the game or the character is off the armed
// map) reads the position, switches combat for it and runs the escape walk when it stands in a zone.
// A pass that fails is logged and the next one runs; the pump's exit, or its error, ends the poller.
#include "base/hook.h"

namespace corvel::patrol {

// Runs while hazard escape stays armed and `generation` is the latest poller start.
void hazard_loop(double interval, long long generation);
// The poller thread's body. Fallback: hazard_loop. Tests of the arming install a body they control.
Hook<void(double interval, long long generation)>& hazard_loop_hook();

}  // namespace corvel::patrol
