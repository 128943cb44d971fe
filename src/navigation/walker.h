#pragma once
// One walker at a time. Walking's own state (the leg's freeze window, the refused-step counters, the
// creature pin, the walk check) assumes one thread moves the character, and two threads holding
// direction keys at once walk it nowhere useful. A walk takes the walker's turn for as long as it
// may press; a walk held by the walk pause (a fight or a menu flow owns the character) hands the turn
// over for the pause, so the flow's own walk (the walk to a corpse) can take it, and takes it back
// after.
//
//   navigation::WalkerTurn turn(WALKER_WAIT_MAX);   // goposition, walk_straight (re-entrant per thread)
//   if (!turn) return false;                         // another walk kept it the whole time
//   ...
//   const int depth = navigation::hand_over_walker_turn();   // the walk pause begins
//   navigation::take_back_walker_turn(depth);                // ...and ends
//
// The turn is a plain mutex and condition variable, never held while calling out; waiting for it
// pumps the run's abort in slices.
namespace corvel::navigation {

// The longest a walk waits for another thread's walk to end or pause before it gives up.
inline constexpr double WALKER_WAIT_MAX = 10.0;

class WalkerTurn {
public:
    // Takes the turn for the calling thread (again, when it has it), waiting up to `wait` seconds
    // (real time; negative: no limit).
    explicit WalkerTurn(double wait = WALKER_WAIT_MAX);
    ~WalkerTurn();
    WalkerTurn(const WalkerTurn&) = delete;
    WalkerTurn& operator=(const WalkerTurn&) = delete;
    explicit operator bool() const noexcept { return held_; }

private:
    bool held_ = false;
};

// Gives the calling thread's turn away entirely and returns how deep it held it (0: not at all).
int hand_over_walker_turn();
// Takes it back at that depth, waiting for whoever walks meanwhile (no limit; the abort pump may end
// the wait). Depth 0 does nothing.
void take_back_walker_turn(int depth);
// The calling thread has the turn.
bool walker_turn_is_mine();
// Whether any thread has it.
bool walker_turn_taken();

}  // namespace corvel::navigation
