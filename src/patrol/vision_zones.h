#pragma once
// The spawn-zone pieces the elite tagging shares with the rectangle queries of spawn_zones.h.
#include "patrol/spawn_zones.h"

namespace corvel::patrol {

// Whether two declared rectangles share at least one tile (bounds as stored, inclusive).
bool zones_overlap(const SpawnZone& a, const SpawnZone& b);

namespace detail {
// Forgets the loaded file and every cached region (tests: the next call reads the file again).
void reset_spawn_zones_for_tests();
}  // namespace detail

}  // namespace corvel::patrol
