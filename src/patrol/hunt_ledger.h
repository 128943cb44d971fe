#pragma once
// How often a walk to a chosen monster ends in our own kill, by how far the walk was.
//
//   patrol::note_hunt_start(mob_id, tiles);     // the picker settles on a target
//   patrol::note_hunt_end(mob_id, false);       // the walk hook saw it leave the snapshot
//   patrol::note_hunt_won();                    // a kill (combat thread)
//   if (auto line = patrol::hunt_ledger_line(); !line.empty()) log_every("hunt", line, "hunt.ledger", 300.0);
//
// One open approach at a time: the character walks to one target, and a kill report names no
// monster, so the open approach is the one the kill ended. Kept for the whole process. Each
// operation is one indivisible step under the ledger's own lock (the kill arrives on the combat
// thread); none waits for anything else or calls out.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "patrol/state.h"

namespace corvel::patrol {

// Opens an approach to `mob_id` at `tiles` (truncated toward zero). An approach open to another id
// counts as abandoned; the same id only takes the new distance. A distance with no numeric value
// (NaN, an infinity) changes nothing at all.
void note_hunt_start(std::string_view mob_id, double tiles);
void note_hunt_start(long long mob_id, double tiles);  // the id in decimal
// Closes the open approach into its distance band as won or lost. With an id that is not the open
// one nothing changes; with no id whatever is open closes.
void note_hunt_end(std::optional<std::string_view> mob_id, bool won);
void note_hunt_end(long long mob_id, bool won);
// Closes whatever approach is open as won.
void note_hunt_won();

// The one-line summary, or "" while fewer than 20 approaches have closed.
std::string hunt_ledger_line();

// The band of a walk: 0 for 0..9 tiles, 10 for 10..19, ... 60 for 60 and more.
long long hunt_band(long long tiles);

// A copy of the ledger, taken in one step.
struct HuntLedger {
    std::optional<HuntApproach> open;
    std::map<long long, std::array<long long, 2>> bands;  // band -> [won, lost]
    long long abandoned = 0;
    bool operator==(const HuntLedger&) const = default;
};
HuntLedger hunt_ledger();

namespace detail {
// Empties the ledger, as at load: a test starts from nothing booked.
void reset_hunt_ledger();
}  // namespace detail

}  // namespace corvel::patrol
