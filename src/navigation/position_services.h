#pragma once
// What position tracking and path planning ask of other subsystems, each through exactly one function
// here, so unit tests can answer in their place and a later owner replaces one body.
//
// Owners that exist are called straight through (keys, window focus, speech waits and history, the
// memory position reader, the agent's map-number cache, speech output, run control's abort pump).
// The wall recorder answers the route-avoid and gate tiles and hears of map changes. For owners not
// built yet the body is the smallest honest answer:
//   - patrol: no hazard rectangles armed, no hazard watch to notify;
//   - process watcher: the newest game signal is the last position that changed the tile (left out
//     while the server is suspect), and the game lives while its window is there;
//   - actions: neither the movement stop nor the navigation pause exists yet (both false).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

}  // namespace corvel::navigation

namespace corvel::navigation::position_services {

// ---- Run control and time ----------------------------------------------------------------------

// The watchdog pump (may wait for minutes; throws ScriptExit on abort).
void check_abort();
// A plain sleep of the calling thread.
void sleep(double seconds);
// The package's speech output to the user.
void speak(std::string_view text);

// ---- Keys and window ---------------------------------------------------------------------------

// keyboard::keypress with default delays (runs the abort pump first).
void keypress(std::string_view key);
// One press of the position key with the keyboard's default delays, delivered without the abort pump.
// Only for a caller that has just run check_abort itself and holds query_lock: a pump that parks
// inside the press would park with the lock.
void press_position_key_unpumped();
void keydown(const std::string& key);
void keyup(const std::string& key);
bool focus_game(int retries);

// ---- Game link -----------------------------------------------------------------------------------

std::optional<TilePos> gamepos_read(const std::optional<std::string>& map_name);
void gamepos_calibrate(int x, int y, const std::string& map_name);
void gamepos_reset();
// agentlink._mapid_cache <- (0, none).
void clear_mapid_cache();
std::optional<RegexMatch> speech_query(std::string_view key, std::string_view pattern, double timeout);
std::vector<std::string> recent_speech(double within_seconds);

// ---- Map data --------------------------------------------------------------------------------------

// navigation::ensure_mapwall: the walls of the spoken map made current (errors reach the caller).
bool ensure_mapwall(const std::string& map_name);

// ---- Wall recorder, patrol, process watcher, actions --------------------------------------------

std::vector<TilePos> route_avoid_tiles();
std::vector<TilePos> portal_tiles(const std::string& map_name);
void note_map_change(const std::string& old_map, const std::string& new_map);
std::vector<TileRect> hazard_rects(const std::string& region);
void notify_position(int x, int y, const std::string& region);
std::optional<double> game_signals_age();
bool game_process_alive();
bool movement_stopped();
bool nav_paused();

namespace testing {

// Unset members keep the real call; install({}) restores every real call.
struct Overrides {
    std::function<void()> check_abort;
    std::function<void(double)> sleep;
    std::function<void(std::string_view)> speak;
    std::function<void(std::string_view)> keypress;
    std::function<void()> press_position_key_unpumped;
    std::function<void(const std::string&)> keydown;
    std::function<void(const std::string&)> keyup;
    std::function<bool(int)> focus_game;
    std::function<std::optional<TilePos>(const std::optional<std::string>&)> gamepos_read;
    std::function<void(int, int, const std::string&)> gamepos_calibrate;
    std::function<void()> gamepos_reset;
    std::function<void()> clear_mapid_cache;
    std::function<std::optional<RegexMatch>(std::string_view, std::string_view, double)> speech_query;
    std::function<std::vector<std::string>(double)> recent_speech;
    std::function<bool(const std::string&)> ensure_mapwall;
    std::function<std::vector<TilePos>()> route_avoid_tiles;
    std::function<std::vector<TilePos>(const std::string&)> portal_tiles;
    std::function<void(const std::string&, const std::string&)> note_map_change;
    std::function<std::vector<TileRect>(const std::string&)> hazard_rects;
    std::function<void(int, int, const std::string&)> notify_position;
    std::function<std::optional<double>()> game_signals_age;
    std::function<bool()> game_process_alive;
    std::function<bool()> movement_stopped;
    std::function<bool()> nav_paused;
};

void install(Overrides o);

}  // namespace testing

}  // namespace corvel::navigation::position_services
