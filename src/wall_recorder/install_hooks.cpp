#include "navigation/hooks.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::wall_recorder {

namespace {

std::vector<TilePos> listed(const TileSet& tiles) { return {tiles.begin(), tiles.end()}; }
std::vector<TilePos> listed(const FrozenTiles& tiles) { return tiles ? listed(*tiles) : std::vector<TilePos>{}; }

}  // namespace

void install_hooks() {
    navigation::proven_walkable_hook().set([](const std::string& region) { return listed(proven_walkable_for(region)); });
    navigation::reapply_after_load_hook().set([](const std::string& filename) { detail::reapply_after_load(filename); });
    navigation::route_avoid_tiles_hook().set([] { return listed(route_avoid_tiles()); });
    navigation::portal_tiles_hook().set(
        [](const std::string& map_name) { return listed(portal_tiles(std::string_view(map_name))); });
    navigation::map_change_hook().set(
        [](const std::string& old_map, const std::string& new_map) { note_map_change(old_map, new_map); });
    navigation::leg_crossing_hook().set([](const std::string& old_map, const std::string& new_map, TilePos exit_tile) {
        note_map_change(old_map, new_map, exit_tile);
    });
    navigation::edge_crossing_hook().set(
        [](const std::string& old_map, const std::optional<std::string>& new_map, TilePos exit_tile) {
            note_map_change(old_map, new_map, exit_tile);
        });
    navigation::learned_exits_hook().set(
        [](const std::string& region, bool load) { return listed(exits_for(region, load)); });
    navigation::record_walkable_hook().set([](int x, int y) { record_walkable(x, y); });
    navigation::record_blocked_hook().set([](int x, int y) { record_blocked(x, y); });
}

}  // namespace corvel::wall_recorder
