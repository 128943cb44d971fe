#pragma once
// Who may press a key now. A death or a game relaunch changes the world under every errand that was
// under way: a key it pressed after that would go into the respawn menu or the login walk. Each one
// raises its generation; an errand takes a token (the generations when it began) for its thread, and
// the keyboard refuses every key-down of a thread whose token is older, and of every thread but the
// relaunch's own while a relaunch or a login walk runs. Key-ups always go.
//
//   const shared_state::ErrandToken errand;            // at the errand's start
//   if (shared_state::errand_ends()) return false;      // an early exit that saves the rest of the work
//
// A walk that is no errand keeps a death generation of its own:
//
//   const long long token = shared_state::death_generation();   // when the journey begins
//   if (shared_state::death_ends_walk(token)) return false;     // at every poll
//
// Threads without a token (the death recovery, the respawn script, the patrol between errands) keep
// their keys through a death; a relaunch or a login walk of another thread still refuses them.
// Plain values read and written whole from any thread, without a lock.
#include <optional>
#include <string>

#include "base/sync.h"
#include "shared_state/shared_state.h"

namespace corvel::shared_state {

// ---- the death generation ------------------------------------------------------------------------

// Set while a death recovery owns the game (session life writes it).
Event& death_recovering();
bool is_death_recovering();
long long death_generation();
// Session life, when it hears a death: the generation + 1, then the flag.
void begin_death_round();
// A death came since generation `token` was read, or a recovery owns the character now. Walkers test it
// at every poll, so a death ends them within one.
bool death_ends_walk(long long token);

// ---- the character's death, however it showed ---------------------------------------------------

// Session life, when HP reads 0, the respawn prompt or a kill line is heard: the character lies dead
// from now. A position line the game speaks afterwards, or an HP above 0, is a sign of life.
void note_character_dead();
void note_character_alive();
// Seen dead and not seen alive since: a flow that would press keys into the dead character stands
// aside (the respawn menu takes them, and nothing it could close is open).
bool character_known_dead();
// When it was last seen dead (0.0: never this run).
double character_dead_at();

// ---- the relaunch --------------------------------------------------------------------------------

long long relaunch_generation();
// A game relaunch and its login, from construction to destruction, on the constructing thread: the
// relaunch generation + 1, and that thread owns the keys meanwhile. Not nested.
class RelaunchMark {
public:
    RelaunchMark();
    ~RelaunchMark();
    RelaunchMark(const RelaunchMark&) = delete;
    RelaunchMark& operator=(const RelaunchMark&) = delete;
};
bool relaunch_running();
// True only on the thread of the relaunch that runs now.
bool relaunch_is_mine();

// ---- a closed game -------------------------------------------------------------------------------

// The game's client has closed and no relaunch has begun yet (process supervision marks it): every
// key-down is refused meanwhile, since Windows would hand it to whatever window is in front, and the
// close raises the relaunch generation, so an errand begun before it presses nothing after.
void set_game_closed(bool closed);
bool game_closed();

// ---- the agent's outage ---------------------------------------------------------------------------

// The game's client runs but its agent does not answer (process supervision says so and sets it): no
// key-down but a recovery's own reaches the game until it answers again, since nothing can read or
// hear what a key would do; the outage raises the relaunch generation, so an errand begun before it
// presses nothing after (the character may have died meanwhile).
void set_agent_out(bool on);
bool agent_out();

// ---- errands -------------------------------------------------------------------------------------

// The generations at construction, for the calling thread's errands until destruction. An outer
// token of the same thread stands (a nested trip belongs to the outer one's journey).
class ErrandToken {
public:
    ErrandToken();
    ~ErrandToken();
    ErrandToken(const ErrandToken&) = delete;
    ErrandToken& operator=(const ErrandToken&) = delete;

private:
    bool outer_;
    bool keys_;
};

// The keyboard's part of an errand token alone, for a walk (a crossing, a walk off the map): after a
// death or a relaunch since its construction none of the thread's key-downs reaches the game, while
// the walk's own checks (death_ends_walk, keys_overtaken_here) decide when it ends. errand_ends()
// does not see it.
class WalkToken {
public:
    WalkToken();
    ~WalkToken();
    WalkToken(const WalkToken&) = delete;
    WalkToken& operator=(const WalkToken&) = delete;

private:
    bool keys_;
};

// On the calling thread: a death since its errand token (none held: a death recovery now), a relaunch
// since it, or a game recovery or a login walk of another thread in progress.
bool errand_ends();
// What errand_ends() found, for a log line: "death", "recovery" or "" (none).
const char* errand_end_cause();
// errand_ends(), but only on a thread that holds an errand token: the menu search and the object
// finder ask this one, so the respawn script's own menu search (no token, a recovery running) goes on.
bool errand_ends_here();

// ---- the keyboard's question ----------------------------------------------------------------------

// Whose key a key event is: the pressing thread's token and identity. A held key's repeats are sent
// by another thread on behalf of the thread that held it, so the holder's source travels with them.
struct KeySource {
    bool has_token = false;
    long long death_gen = 0;
    long long relaunch_gen = 0;
    long long errand = 0;  // the token's serial number; 0 without one
    ThreadIdent thread = 0;
};
KeySource key_source_here();
// Why a key-down of `source` must not reach the game now: "death" (a death since its token),
// "relaunch" (a relaunch since its token, or one of another thread running), "closed game" (the
// client gone, its relaunch not begun), "login walk" (one of another thread running), "silent agent"
// (the client runs but its agent does not answer); nullopt when it may go.
std::optional<std::string> key_down_refusal(const KeySource& source);
// On the calling thread: a death or a relaunch since its errand or walk token, so that none of its
// key-downs reaches the game however long it goes on (false without a token, and on the recovery's
// own threads). A walk parked in the abort pump through an outage asks it when the pump lets go.
bool keys_overtaken_here();

namespace detail {
// Tests: no death recovery, no relaunch running; the generations stay (tokens compare with them).
void forget_errand_state_for_tests();
}  // namespace detail

}  // namespace corvel::shared_state
