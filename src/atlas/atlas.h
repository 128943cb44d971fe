#pragma once
// The map atlas: map names and ids from the wall file names, the doors of portals.json, the route
// with the fewest door crossings from anywhere, and the walk home along it, door by door.
//
//   auto id = atlas::map_id_by_name("brightwater");     // the first wall-file name that fits
//   auto road = atlas::route(105, 12);                   // nullopt: no road; empty: already there
//   if (!atlas::walk_home(atlas::Target{"Brightwater"})) recover_by_hand();
//
// The tables are read once per process, at the first lookup or route, from the map-data folder. A
// missing portals.json is an empty graph; a broken one reaches the caller and is tried again at the
// next call. It shares nothing with travel: the session's ride home has its own copy of the graph.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/hook.h"

namespace corvel::atlas {

// A door's rectangle on the map being left, in portals.json's key order: (x1, y1, x2, y2).
struct DoorBand {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const DoorBand&) const = default;
};

// One step of a route: the door, and the id of the map beyond it.
struct AtlasHop {
    DoorBand band;
    long long to = 0;
    bool operator==(const AtlasHop&) const = default;
};

// What walk_home is sent to: a map id, or a map name looked up in the wall file names.
struct Target {
    std::variant<long long, std::string> value;
    Target(long long id) : value(id) {}
    Target(int id) : value(static_cast<long long>(id)) {}
    Target(std::string name) : value(std::move(name)) {}
    Target(const char* name) : value(std::string(name)) {}
    // How the spoken route names where it leads: "Found a road home, 2 maps away."
    std::string road = "home";
};

inline constexpr int EDGE_LOW = 4;          // a band whose far side is at most this is on the west (north) edge
inline constexpr int EDGE_REACH = 10;       // one whose near side is at least the map's width (height) less this on the east (south) edge
inline constexpr int EDGE_HIGH = 400 - EDGE_REACH;  // on a map without a known size
inline constexpr int APPROACH_OFFSET = 2;   // the approach tile lies this far inside from an edge band
inline constexpr double TOUCH_WALK = 30.0;  // the walk onto a mid-map band
inline constexpr double CONFIRM_WINDOW = 25.0;
inline constexpr double CONFIRM_POLL = 1.0;
inline constexpr double DEFAULT_HOP_TIMEOUT = 120.0;

// `_load`: fills the tables on the first call; a broken portals.json throws and leaves them unset.
void load();
// The first map (in folder listing order) whose name holds the trimmed, lower-cased query or is held
// by it; nullopt for a blank query or no match.
std::optional<long long> map_id_by_name(std::optional<std::string_view> name);
// The game's map number, nullopt for none, 0 or any failure. Never raises, logs nothing.
std::optional<long long> current_map_id();
// Breadth-first by levels over the doors. Empty when from == to; nullopt when there is no road.
std::optional<std::vector<AtlasHop>> route(long long from_id, long long to_id);

// `walk_home`: true on the target map. check_abort, when given, runs before every door and whatever it
// raises reaches the caller, as does the run's exit from the walking layer. Answers through its hook
// (fallback: the walk below), so a test scripts the walk for every caller.
Hook<bool(const Target& target, double hop_timeout, const std::function<void()>& check_abort)>& walk_home_hook();
inline bool walk_home(const Target& target, double hop_timeout = DEFAULT_HOP_TIMEOUT,
                      const std::function<void()>& check_abort = {}) {
    return walk_home_hook()(target, hop_timeout, check_abort);
}
bool walk_home_body(const Target& target, double hop_timeout, const std::function<void()>& check_abort);
// `_cross`: one door of the map `on` (none: the current map, as the game reports it); true when the game
// reports expect_id within the window. The east and south edges lie by that map's own size.
bool cross(const DoorBand& band, long long expect_id, double hop_timeout, std::optional<long long> on = std::nullopt);

// The loaded tables (empty before the first load), for the walk's lines and for tests.
std::vector<std::pair<long long, std::string>> names();
std::size_t maps_known();

namespace detail {
// The names table from bare file names in listing order: "<id> <name>.wall" gives the id and the name
// in lower case; a later file with the same id renames the map in the earlier one's place.
std::vector<std::pair<long long, std::string>> names_from(const std::vector<std::string>& files);
// Tests: forget the tables, as in a fresh process.
void reset_for_tests();
}  // namespace detail

}  // namespace corvel::atlas
