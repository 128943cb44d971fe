#pragma once
// The NPC atlas: on which tile each service NPC (grocer, pharmacist, storehouse keeper, broker ...)
// stands on each map, learned passively from the entity snapshots mob vision fetches anyway, and kept
// in "<map>.npcs.json" in the map-data folder.
//
//   if (auto t = npc_atlas::expected_tile("Brightwater", "Shard Broker")) walk_near(t->first, t->second);
//   npc_atlas::observe(snap);   // mob vision's fill hands every fresh snapshot here (install_hooks)
//
// A tile is written only after two sightings at least OBSERVE_GAP apart agree within AGREE_TILES, so
// players who carry a service word in their names and walk about are never recorded. A remembered tile
// is a hint: callers confirm the NPC in the live snapshot before they act on it.
//
// One mutex guards the documents and the sightings; it is taken after mob vision's fill lock, and
// under it run only the documents' file reads and writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/regex.h"
#include "wire/types.h"

namespace corvel::npc_atlas {

namespace fs = std::filesystem;

inline constexpr double OBSERVE_GAP = 20.0;  // least seconds between two sweeps
inline constexpr double MAX_TILES = 60.0;    // farthest sighting considered
inline constexpr long long AGREE_TILES = 3;  // two sightings this close on both axes agree
inline constexpr std::string_view DEFAULT_KEYWORDS =
    "grocer|pharmacist|potion merchant|apothecary|storehouse|storage|warehouse|broker|merchant|envoy";

// The map-data folder.
fs::path wall_dir();
// The map's canonical name: the wall recorder's region name, else the name trimmed.
std::string canon(std::string_view map_name);
// The map's file: the canonical name with every run of path-unsafe or control characters made one
// "_" ("unknown" when nothing else is left), plus ".npcs.json".
fs::path path_for(std::string_view map_name);
// The remembered tile of the NPC called `name` on the map (name trimmed and lower-cased, exact);
// nullopt when there is none or the document has another shape. Never raises.
std::optional<std::pair<long long, long long>> expected_tile(std::string_view map_name, std::string_view name);

// One sweep of a fresh snapshot (at most one per OBSERVE_GAP). Never raises.
void observe(const wire::EntitySnapshot& snap);
// The service-word pattern, built from the setting npc_atlas_keywords at every sweep.
Regex keywords();
// Whether the name, trimmed, carries one of those service words. Never raises.
bool is_service_name(std::string_view name);

// Feeds mob vision's fills to observe. Idempotent; package::load() calls it.
void install_hooks();

namespace detail {

// The JSON text of a map's document as the store would write it; loads the map first.
std::string document_text(std::string_view map_name);
// `_flush` for a caller that does not hold the lock (tests, the binding).
void flush(std::string_view map_name);
// The latest sighting of an NPC on a map: (tile x, tile y, count).
struct Pending {
    long long x = 0, y = 0, count = 0;
    bool operator==(const Pending&) const = default;
};
std::optional<Pending> pending(std::string_view map_name, std::string_view npc_name);
// The stamp of the last sweep that passed the rate test (0.0: never).
double last_observe();
void set_last_observe(double t);
// Tests: forget every document and sighting and the stamp, as in a fresh process.
void reset_for_tests();

}  // namespace detail

}  // namespace corvel::npc_atlas
