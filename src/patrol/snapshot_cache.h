#pragma once
// The one cache of the agent's entity snapshot for the whole process, and the one way every reader
// gets it, so adding a reader never multiplies the rate of agent reads.
//
//   auto snap = patrol::snap_cached(0.15);               // combat: fresh enough to bind a target
//   auto seen = patrol::snap_cached(2.0, false);         // never waits, never reads
//   if (!snap) { /* unknown: behave as without vision */ }
//
// Every caller gets the same snapshot object; a mark one reader adds to a record is seen by the next.
#include <memory>
#include <optional>
#include <string_view>

#include "base/hook.h"
#include "wire/types.h"

namespace corvel::patrol {

// The cached snapshot when it is at most max_age seconds old; otherwise, with block, one read from
// the agent shared by every caller waiting at that moment. Null means unknown, never "nobody there".
std::shared_ptr<wire::EntitySnapshot> snap_cached(double max_age = 0.45, bool block = true,
                                                  std::string_view purpose = "mobsnap");
// Forgets the cached snapshot, so the next blocking reader reads afresh (the hunt switch).
void reset_snap_cache();

// Navigation's tile of the character when `snap` was read, while `snap` is the cached snapshot and a
// tile was known then; otherwise none. An entity's tile is its offset from the snapshot's "self"
// added to this tile: added to the tile of later, after the character walked on, it lands off by the
// walk.
struct ReadTile {
    double x, y;
};
std::optional<ReadTile> snap_read_tile(const wire::EntitySnapshot& snap);

namespace detail {
// Called by a blocking reader that found the entry too old, passed the gate and is about to wait for
// the fill lock. Tests count these to know that every reader will take the lock before they let the
// fill end. Fallback: nothing.
Hook<void()>& fill_wait_hook();
}  // namespace detail

}  // namespace corvel::patrol
