#pragma once
// The patrol watchdog's ladder, one cycle at a time, apart from its thread so that each rung can be
// checked with a manual clock. The thread (watchdog.cpp) sleeps 30 s between cycles and ends when
// the call's run flag clears or a cycle says so.
#include <string>

#include "base/tiles.h"
#include "patrol/silence_watch.h"

namespace corvel::patrol {

class WatchdogLadder {
public:
    // Starts watching from the kill time and tile read now, the clock at now. minutes_text is
    // watchdog_min as the texts print it ("20", "1.5").
    WatchdogLadder(double watchdog_min, std::string minutes_text, long long move_min);

    // One cycle after the sleep: the pump (a ScriptExit from it ends the watchdog; a pump that held
    // the thread over 5 s restarts the clock), then step() over the kill time and tile read now.
    // False when the watchdog must end.
    bool cycle();
    // The ladder over one reading of the progress signs. False when the watchdog must end (it
    // stopped the bot).
    bool step(double kill_time, TilePos pos);

    bool warned() const { return warned_; }
    // Where progress is measured from: the kill time and the tile seen at the last progress.
    double kill_anchor() const { return kill_; }
    TilePos anchor() const { return pos_; }
    double stamp() const { return stamp_; }
    // Tests that run on the real clock: as if the last progress had been `seconds` earlier.
    void backdate(double seconds) { stamp_ -= seconds; }

private:
    void first_stage(double idle);
    void soft_recovery();
    bool second_stage();

    double watchdog_min_;
    std::string minutes_text_;
    long long move_min_;
    double kill_ = 0.0;
    TilePos pos_;
    double stamp_ = 0.0;
    bool warned_ = false;
    SilenceWatchState net_;
};

}  // namespace corvel::patrol
