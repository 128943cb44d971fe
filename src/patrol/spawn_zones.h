#pragma once
// The declared spawn rectangles of each map (scripts/wall/spawn_zones.json, made outside the system
// and only read) and the map's exclusive elite ground.
//
//   for (const auto& z : patrol::spawn_zones(region)) if (z.type == "boss") continue;
#include <string>
#include <string_view>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// One declared rectangle: its kind ("normal", "small", "elite", "big_elite", "super", "boss" or
// anything else) and inclusive tile bounds as the file gives them.
struct SpawnZone {
    std::string type;
    double x1 = 0;
    double x2 = 0;
    double y1 = 0;
    double y2 = 0;
};

// The declared rectangles of a map (name as spoken, or the map id as text) in file order; empty
// when the map or the file is not available. Shared and read-only; loaded once per process.
const std::vector<SpawnZone>& spawn_zones(std::string_view region);
// The elite rectangles ("elite", "big_elite") that no ordinary one ("normal", "small") overlaps.
std::vector<TileRect> exclusive_elite_rects(std::string_view region);

}  // namespace corvel::patrol
