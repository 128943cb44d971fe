#pragma once
// Interval timers: a named action repeated in the background at a fixed period.
//
//   package::set_interval_key("buff", "y", 300.0);   // presses "y" 300 s from now, then every 300 s
//   package::del_interval("buff");                    // cancelled: "y" is never pressed again
//   package::clear_intervals();                       // every interval (run control's stop calls it)
//
// Each period is a one-shot daemon timer thread with the host's kind of default name ("Thread-N"): it
// waits out the period, acts once and arms the next timer; the period runs from the end of one action
// to the start of the next, so an interval's actions never overlap. A registration is known by a
// generation of its own: a firing acts and re-arms only while its name still maps to that very
// registration, so a deleted or replaced interval stays gone, a name never has two live timers, and
// nothing acts once del_interval or clear_intervals has returned. An action already running is not
// interrupted. An action that throws ends its timer thread (reported as the thread's uncaught
// error), is not re-armed and stays registered until deleted.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "package/chores.h"

namespace corvel::package {

// Asked by an action at the moment it begins: whether its interval is still registered under this
// registration. An action that must first take something (the interpreter lock) asks after taking
// it, so that no action begins after its interval was deleted.
using IntervalClaim = std::function<bool()>;
// An action: ask `claim`, and act only when it says yes.
using IntervalAction = std::function<void(const IntervalClaim& claim)>;

// Starts the interval `name` (replacing any of that name); the first action comes `seconds` from now.
void set_interval(const std::string& name, IntervalAction action, double seconds);
// The same for a plain call and for a key press (keyboard::keypress, so it waits out a user pause and
// ends with the run's abort).
void set_interval_call(const std::string& name, std::function<void()> call, double seconds);
void set_interval_key(const std::string& name, const std::string& key_combo, double seconds);

// Cancels the interval `name`; a name not registered is ignored.
void del_interval(const std::string& name);

// The registered intervals with their periods, in order of registration.
std::vector<std::pair<std::string, double>> intervals();

}  // namespace corvel::package
