#pragma once
// Where a named entity (as a rule a service NPC) stands, through mob vision: the nearest entity of
// the snapshot's "others" whose name contains the wanted text, projected from the character's tile.
// With an expected tile and a bound, a tile farther than the bound on either axis is refused, so a
// wrong scale never sends the character across the map.
//
//   auto t = patrol::npc_tile_by_name("Storehouse Keeper", here, 15);
#include <optional>
#include <string_view>

#include "base/tiles.h"

namespace corvel::patrol {

inline constexpr double NPC_SNAPSHOT_AGE = 20.0;

std::optional<TilePos> npc_tile_by_name(std::string_view name, std::optional<TilePos> expect = std::nullopt,
                                        std::optional<double> max_off = std::nullopt);

}  // namespace corvel::patrol
