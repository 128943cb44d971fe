#pragma once
// The data of one multi-map farm chain: which maps form it, how each map edge is crossed, where the
// hub's shop NPCs stand, where and how the target is farmed, and how maps announced under one name are
// told apart. The farmer (chain/farmer.h) holds no map knowledge of its own: a new chain is a new table.
//
//   const ChainTable& t = chain::southern();
//   auto route = t.route(hub, chain::MARION);          // (hub, target) entry first, then the target's
//   if (auto e = t.exit(chain::MARION, chain::REEF)) goposition(e->x, e->y);
//
// A missing optional key reads as empty; a missing required key (ids, routes, exits, restock, bounds)
// raises KeyError with the key's name where it is read. Built once, only read afterwards.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/tiles.h"

namespace corvel::chain {

using MapName = std::string;
using MapPair = std::pair<MapName, MapName>;  // (source, destination) or (hub, target)

// The checked crossing out of a source map: the exit tile on it and the edge walked off there.
struct ChainExit {
    int x = 0;
    int y = 0;
    std::string direction;  // "north", "south", "east" or "west"
    bool operator==(const ChainExit&) const = default;
};

// True when the tile (x, y) lies on this map and not on the other map of its announced name.
using PositionTest = std::function<bool(int x, int y)>;
struct SameName {
    std::string spoken;  // the name the game announces on the map
    PositionTest test;
};

// A restock trip keyword (storage_x, pharmacy_npc, ...) with its tile number or NPC name, in order.
using KeywordValue = std::variant<long long, std::string>;
using KeywordSet = std::vector<std::pair<std::string, KeywordValue>>;

// `restock`: one keyword set for every hub, or one per hub. A mapping read from a script keeps its
// plain keywords in `flat` and its per-hub mappings in `by_hub`.
struct RestockSpec {
    KeywordSet flat;
    std::vector<std::pair<MapName, KeywordSet>> by_hub;
};

struct ChainRoutes {
    std::map<MapName, std::vector<MapName>> by_target;
    std::map<MapPair, std::vector<MapName>> by_hub_target;  // preferred over by_target
};

struct ChainTable {
    std::vector<MapName> hubs;  // the primary hub first; wins over `hub` when not empty
    std::optional<MapName> hub;
    std::optional<std::vector<std::pair<MapName, long long>>> ids;  // order = the order maps are tried
    std::optional<ChainRoutes> routes;
    std::optional<std::map<MapPair, ChainExit>> exits;
    std::map<MapPair, std::vector<TilePos>> staging;
    std::map<MapPair, std::vector<TilePos>> passages;
    std::optional<RestockSpec> restock;
    std::optional<std::map<MapName, TileRect>> bounds;
    std::map<MapName, std::vector<TilePos>> patrol_points;
    std::map<MapName, bool> ping_pong;
    std::map<MapName, SameName> same_name;
    std::vector<std::pair<MapName, std::string>> wall_aliases;
    std::vector<std::pair<MapName, std::vector<TileRect>>> exit_regions;
    std::map<MapName, std::vector<std::string>> monsters;

    // The memory map id listed for the map; none when the table has none (or no `ids` key).
    std::optional<long long> id_of(const MapName& name) const;
    // The route from hub to target: the (hub, target) entry, else the target's. KeyError when neither.
    std::vector<MapName> route(const MapName& hub, const MapName& target) const;
    // The exit of (src, dst); none when the pair has none. KeyError without an `exits` key.
    std::optional<ChainExit> exit(const MapName& src, const MapName& dst) const;
};

// ---- the map-name constants ----
inline constexpr const char* FERTILE = "Fertile Wilds";
inline constexpr const char* POLSON = "Polson Wetland";
inline constexpr const char* SAILING = "Sailing Port";
inline constexpr const char* MARION = "Marion Sea";
inline constexpr const char* FINGER = "Finger Hill";
inline constexpr const char* REEF = "Reef Cave";
inline constexpr const char* UNDERWATER = "Underwater World";
inline constexpr const char* CENTRAL = "Central Plains";
inline constexpr const char* TAKAMA = "Takama Desert";
inline constexpr const char* WOLF = "Wolf Prairie";
inline constexpr const char* CARTER = "Carter Plain";
inline constexpr const char* MARIO = "Mario Basin";
inline constexpr const char* SKELETON = "Skeleton Basin";
inline constexpr const char* HIGH = "High climbing grassland";
inline constexpr const char* BLACK = "Black Wasteland";

// A crossing presses its direction only this close to the exit tile on each axis (Chebyshev).
inline constexpr int EXIT_APPROACH_TOL = 8;

// The corner square of Reef Cave's exits and corridor, which "Marion Sea" shares as its announced name.
bool reef_cave_test(int x, int y);
bool marion_sea_test(int x, int y);

// The circuit Wolf Prairie and Carter Plain share: point for point the Marion Sea circuit.
const std::vector<TilePos>& prairie_plain_patrol();

// The built-in tables, built on first use and never destroyed.
std::shared_ptr<const ChainTable> southern();
std::shared_ptr<const ChainTable> central_chain();
std::shared_ptr<const ChainTable> carter_chain();
std::shared_ptr<const ChainTable> skeleton_chain();

}  // namespace corvel::chain
