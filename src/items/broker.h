#pragma once
// Where the shard broker stands on the restock city's map. It stands in the city square, beyond mob
// vision of the shops corner where restock trips end, so it is found once and its tile saved in
// [restock] of config.ini: the saved tile, else the tile the NPC atlas remembers (confirmed by mob
// vision on arrival), else a sweep of search tiles (shard_broker_search, "x,y|x,y").
//
//   if (auto t = items::locate_shard_broker("Shard Broker")) goposition(t->x, t->y);
//
// Runs on the restock trip's thread; nothing it calls escapes but the run's exit.
#include <optional>
#include <string>
#include <string_view>

#include "base/tiles.h"

namespace corvel::items {

inline constexpr const char* BROKER_SEARCH_DEFAULT = "340,51|68,167|150,120|250,120";
inline constexpr double BROKER_SETTLE = 3.0;
inline constexpr double BROKER_ATLAS_WALK = 120.0;
inline constexpr double BROKER_SEARCH_WALK = 90.0;
inline constexpr int BROKER_WALK_TRIES = 2;
inline constexpr double BROKER_WALK_RETRY_PAUSE = 2.0;
inline constexpr double BROKER_MAX_OFF = 70.0;  // tiles, either axis, from where it was expected
inline constexpr double BROKER_REPORT_AGE = 20.0;
inline constexpr size_t BROKER_REPORT_NAMES = 6;

std::optional<TilePos> locate_shard_broker(const std::string& npc_name);

// The search tiles of the raw text: each part "x,y" split at its first comma; anything else skipped.
std::vector<TilePos> broker_search_tiles(std::string_view raw);

}  // namespace corvel::items
