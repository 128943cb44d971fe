#pragma once
// The kill heat map: kills counted per 16-tile bucket of each farm map, kept in
// "<region key>.hotspots.json" beside the wall files, read back on first use.
//
//   patrol::note_kill(x, y, region);              // after every booked kill (character's tile)
//   auto hot = patrol::hotspots_for(region);      // a copy, in the map's order
//   patrol::hot_flush();                          // after a leg, and at process exit
#include <string>
#include <string_view>

#include "patrol/hot_buckets.h"

namespace corvel::patrol {

// Records one kill at tile (x, y) on `region`. Never throws.
void note_kill(int x, int y, std::string_view region);
// A copy of the region's heat map; empty when it has no kills and no file.
HotspotMap hotspots_for(std::string_view region);
// Writes every changed map to its file. Never throws.
void hot_flush();

}  // namespace corvel::patrol
