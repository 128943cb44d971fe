#pragma once
// The kill heat map: kills counted per 20-tile bucket of each farm map, kept in
// "<region key>.hotspots.json" beside the wall files, read back on first use.
//
//   patrol::note_kill(x, y, region);              // after every booked kill (character's tile)
//   auto hot = patrol::hotspots_for(region);      // a copy, in the map's order
//   patrol::hot_flush();                          // after a leg
//   patrol::hot_flush_at_exit();                  // the exit routine
//
// A kill only marks its map dirty; flushes write the dirty maps. One lock (the state's hot_lock,
// never re-entered) guards the store and the dirty set and is held through a flush's file writes.
// A map name that cannot be a file name is counted in memory only; a file that failed to load is
// moved aside to "<file>.broken" before its first rewrite; a map whose write failed stays dirty and
// is tried again a minute later, and by the exit routine whatever the time.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "patrol/hot_buckets.h"

namespace corvel::patrol {

// Kills a map must hold in all before the relocation route or the picker lets it guide them.
inline constexpr long long HOT_MIN_KILLS = 30;
// Least seconds between two tries to write a map whose write failed.
inline constexpr double HOT_RETRY_SEC = 60.0;

// Records one kill at tile (x, y) on `region`. Closes the hunt ledger's open approach first, even
// for an empty region. Never throws.
void note_kill(int x, int y, std::string_view region);
// A copy of the region's heat map; empty when it has no kills and no file.
HotspotMap hotspots_for(std::string_view region);
// Writes every changed map to its file (a map whose last write failed: only once its minute is
// up). Never throws.
void hot_flush();
// The exit routine: writes every changed map, each in its own guard. Never throws.
void hot_flush_at_exit();

// The region key of a map name: the wall recorder's canonical name ("" unchanged).
std::string hot_canon(std::string_view region);
// The file of a region key, or none when the key cannot be a file name in the map-data folder.
std::optional<std::filesystem::path> hot_path(std::string_view key);

namespace detail {
// Copies of the store and of the dirty set, each taken in one step (the binding's views).
std::map<std::string, HotspotMap> hot_store_copy();
std::set<std::string> hot_dirty_keys();
// Forgets every heat map, dirty mark, failure and elite tally, as in a fresh process.
void reset_heat_for_tests();
}  // namespace detail

}  // namespace corvel::patrol
