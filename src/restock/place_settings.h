#pragma once
// The restock settings that name places, judged against the map data (scripts/wall): a city map the
// index knows, NPC tiles inside that map's size, and a way off the farm map (its exit tile inside the
// map, a gate of the map on the side city_exit_dir names). Only values the settings write are judged,
// and only against maps the data knows: without map data nothing is said.
//
//   for (auto& u : restock::place_setting_faults([](std::string_view k) { return config::get(k, ""); })) ...
//   // "restock_npc_map Brightwatr is no map the bot knows; no restock trip can arrive there."
#include <optional>
#include <string>
#include <vector>

#include "config/unparsable.h"

namespace corvel::restock {

// The faults of the place settings `get` reads ("" for an absent key), in a fixed order: the city, its
// NPC tiles, the way off the farm. Nothing is noted here.
std::vector<config::Unparsable> place_setting_faults(const config::SettingGetter& get);
// What the start's review and the settings check hear of the restock settings: the place settings'
// faults, then the minimums and stocks the bot cannot use (stock_pair_faults).
std::vector<config::Unparsable> restock_setting_faults(const config::SettingGetter& get);

// A map the index knows by the words a setting gives (its name, or a word of it, any case): the map's
// id and its name as the map data writes it ("Old Quarry" for "quarry"); nullopt when none matches.
struct KnownMap {
    long long id = 0;
    std::string name;
};
std::optional<KnownMap> known_map(std::string_view words);

}  // namespace corvel::restock
