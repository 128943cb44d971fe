#pragma once
// Run statistics: what a run achieves, its heartbeat, its paused and locked brackets and its final
// line.
//
//   stats::start();                           // the heartbeat corvel-stats
//   stats::note_paused(true); ... stats::note_paused(false);
//   speak(stats::speak_summary());            // "" while no run is counted
//
// Only the end of a run is built: nothing counts a run yet, so stop() finds nothing running, and
// stats/standin.cpp answers the rest as a system with no run counted. note_paused, note_locked,
// speak_summary and kills answer through hooks (fallback: the body), so a test replaces them here for
// every consumer.
#include <optional>
#include <string>

#include "base/hook.h"

namespace corvel::stats {

// When not running: resets the run counters, marks itself running and starts the heartbeat.
void start();

// Marks running statistics stopped and logs their final line; does nothing when none are running,
// so a second call, or one after a normal stop, is harmless.
void stop();

// Whether the run statistics are running.
bool running();

// Opens (true) or closes (false) the run's paused-time bracket; repeats change nothing; nothing when
// no run is counted. note_locked is the same for the locked-session bracket.
Hook<void(bool active)>& note_paused_hook();
inline void note_paused(bool active) { note_paused_hook()(active); }
Hook<void(bool active)>& note_locked_hook();
inline void note_locked(bool active) { note_locked_hook()(active); }

// The one-line spoken status of the run ("" when no run is counted); it does not speak.
Hook<std::string()>& speak_summary_hook();
inline std::string speak_summary() { return speak_summary_hook()(); }

// The run's kill count; nullopt while no run is counted.
Hook<std::optional<long long>()>& kills_hook();
inline std::optional<long long> kills() { return kills_hook()(); }

// Installs the statistics' answers into the modules below (the session log's exit routine).
void install_hooks();

}  // namespace corvel::stats
