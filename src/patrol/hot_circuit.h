#pragma once
// A short circuit over a map's hottest kill buckets, for a relocation after a monster drought.
//
//   auto stops = patrol::hotspot_circuit(hot, here, std::max(2, k));
//
// Pure; whether the heat map is worth a circuit at all is the caller's call.
#include <vector>

#include "base/tiles.h"
#include "patrol/hot_buckets.h"

namespace corvel::patrol {

// The centres of the k buckets with the most kills (k below 1 counts as 1; equal counts keep the
// map's order), chained greedily from `start` by Manhattan distance, ties to the hotter (or earlier)
// one. `start` itself is never part of the result; empty when `hot` is.
std::vector<TilePos> hotspot_circuit(const HotspotMap& hot, TilePos start, int k);

}  // namespace corvel::patrol
