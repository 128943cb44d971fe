#pragma once
// Map-to-map travel on foot over the portal graph: which maps connect, the route with the fewest
// crossings, and the walk that crosses them one by one, each crossing confirmed by the game's map id.
//
//   if (travel::can_walk_to(travel::MapRef{"Old Quarry"})) travel::travel_to(travel::MapRef{102});
//   auto hops = travel::route(12, 103);          // nullopt: no way on foot; empty: already there
//   std::set<long long> near = travel::reachable_from(12);
//
// Maps are named by their id, never by the spoken name (translated, and shared by several maps). The
// graph is portals.json as navigation reads it, taken once per process; a failed load is logged once
// and leaves the graph empty for good.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/hook.h"
#include "base/tiles.h"
#include "navigation/gates.h"
#include "navigation/map_index.h"

namespace corvel::travel {

using navigation::PortalRecord;

// Map id -> that map's gates in file order.
using PortalGraph = std::map<long long, std::vector<PortalRecord>>;

// One step of a route: the map it starts on and the gate crossed there.
struct TravelHop {
    long long from = 0;
    PortalRecord portal;
    bool operator==(const TravelHop&) const = default;
};

// A map as a caller names it: its id, or text that navigation::map_id_for resolves (a name, digits).
struct MapRef {
    std::variant<long long, std::string> value;
    MapRef(long long id) : value(id) {}
    MapRef(int id) : value(static_cast<long long>(id)) {}
    MapRef(std::string text) : value(std::move(text)) {}
    MapRef(const char* text) : value(std::string(text)) {}
    const long long* id() const { return std::get_if<long long>(&value); }
    // repr() of the value as the caller gave it: a text between quotes, a number in digits.
    std::string repr() const;
};

inline constexpr double DEFAULT_HOP_TIMEOUT = 240.0;
inline constexpr int DEFAULT_RETRIES = 2;
inline constexpr double EDGE_PUSH_TIMEOUT = 20.0;
inline constexpr double CONFIRM_WINDOW = 12.0;
inline constexpr double CONFIRM_POLL = 0.4;
inline constexpr int EDGE_LOW = 3;     // a gate with x1 (or y1) at most this lies on the west (north) edge
inline constexpr int EDGE_REACH = 3;   // one with x2 (or y2) at least the map's width (height) less this on the east (south) edge
inline constexpr int EDGE_HIGH = static_cast<int>(navigation::DEFAULT_MAP_EXTENT) - EDGE_REACH;  // without a size

// `_load_graph`: the graph, loaded on the first call.
std::shared_ptr<const PortalGraph> load_graph();
// The map the character stands on: the game's map number unless none or 0, else the spoken map name
// looked up. Never raises, logs nothing.
std::optional<long long> current_map_id();
// Tests: current_map_id goes through this hook; its fallback is the real reading.
Hook<std::optional<long long>()>& current_map_id_hook();
// Breadth-first: the fewest crossings, ties by discovery order. Empty when src == dst; nullopt when
// dst cannot be reached.
std::optional<std::vector<TravelHop>> route(long long src, long long dst);
// Every map reachable on foot from src, src included.
std::set<long long> reachable_from(long long src);
// The map a script names: its whole name or number (navigation::map_id_for), else the first map, in
// name order, whose name holds the words in any case ("marsh" for "Reed Marsh"), as farm_patrol and
// auto_restock take a map. nullopt when none matches.
std::optional<long long> map_id_by_words(std::string_view words);
// Whether dest can be reached on foot from src (the current map when nullopt). A src given as text is
// not looked up: it names no map of the graph.
bool can_walk_to(const MapRef& dest, const std::optional<MapRef>& src = std::nullopt);
// `_portal_tile`: the centre of the gate's rectangle, rounded down.
TilePos portal_tile(const PortalRecord& p);
// `_edge_direction`: "west", "north", "east", "south", or nullopt for a gate inside the map. The east
// and south edges lie by the map's own size (navigation::map_extent). Loads the walls of map_id first
// (a failure there is ignored).
std::optional<std::string> edge_direction(const PortalRecord& p, long long map_id);

// Walks to dest, crossing the route's gates one by one. True when the character stands on dest at the
// end. A relaunch another thread runs (its login, the grace after it) is waited out before each
// crossing, at most shared_state::RELAUNCH_WAIT_MAX, and never costs a crossing try: the journey then
// plans again from where the character stands, with keys of its own. A death, the running farm patrol's
// stop condition or the bound ends it. The run's exit and any error of the walking layer pass through.
bool travel_to(const MapRef& dest, double timeout_per_hop = DEFAULT_HOP_TIMEOUT, int retries = DEFAULT_RETRIES);
// Tests: travel_to goes through this hook; its fallback is the real walk.
Hook<bool(const MapRef& dest, double timeout_per_hop, int retries)>& travel_to_hook();

namespace detail {
// Tests: forget the loaded graph, as in a fresh process.
void reset_for_tests();
}  // namespace detail

}  // namespace corvel::travel
