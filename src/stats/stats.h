#pragma once
// Run statistics: what a run achieves, its heartbeat and its final line.
//
// For now only the end of a run exists: nothing starts the statistics yet, so stop() finds nothing
// running. The session log's exit routine calls it so an unfinished run still gets its final line
// once the statistics are counted.
namespace corvel::stats {

// Marks running statistics stopped and logs their final line; does nothing when none are running,
// so a second call, or one after a normal stop, is harmless.
void stop();

// Whether the run statistics are running.
bool running();

}  // namespace corvel::stats
