#include "restock/place_settings.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "base/text.h"
#include "config/setting_row.h"
#include "navigation/gates.h"
#include "navigation/map_index.h"
#include "restock/stock_pair.h"

namespace corvel::restock {

namespace {

// The written value, or the table's default when the key is absent.
std::string value_or_default(const config::SettingGetter& get, std::string_view key) {
    const std::string v = text::strip(get(key));
    if (!v.empty()) return v;
    const config::SettingRow* row = config::find_setting(key);
    return row && row->fallback != "-" ? std::string(row->fallback) : std::string();
}

// "<id> <Name>.wall" -> "<Name>"; the index's own (lower-case) name when the file gives none.
std::string name_of(const navigation::MapIndex& index, long long id, const std::string& indexed) {
    const std::string file = index.file_for(std::to_string(id));
    const std::string head = std::to_string(id) + " ";
    if (file.size() > head.size() + 5 && file.substr(0, head.size()) == head && file.substr(file.size() - 5) == ".wall")
        return file.substr(head.size(), file.size() - head.size() - 5);
    return indexed;
}

config::Unparsable fault(std::string_view key, const std::string& value, std::string why, std::string instead) {
    return config::Unparsable{std::string(key), value, "", std::move(why), std::move(instead)};
}

// A tile setting pair inside the map's size (0 .. size - 1), each coordinate judged on its own.
void judge_tiles(const config::SettingGetter& get, const KnownMap& map, std::string_view x_key, std::string_view y_key,
                 bool written_only, const std::string& instead, std::vector<config::Unparsable>& out) {
    const auto [width, height] = navigation::map_size_of_id(map.id);
    if (width <= 0 || height <= 0) return;  // a map of unknown size: any tile may be on it
    const std::array<std::tuple<std::string_view, long long, const char*>, 2> axes = {
        std::tuple{x_key, width, " tiles wide"}, std::tuple{y_key, height, " tiles high"}};
    for (const auto& [key, size, unit] : axes) {
        const std::string raw = written_only ? text::strip(get(key)) : value_or_default(get, key);
        const auto n = text::parse_int(raw);
        if (!n) continue;  // absent, or no number: the settings table's review says that one
        if (*n >= 0 && *n < size) continue;
        out.push_back(fault(key, raw, "is off " + map.name + ", which is " + std::to_string(size) + unit, instead));
    }
}

}  // namespace

std::optional<KnownMap> known_map(std::string_view words) {
    const std::string want = text::lower(text::strip(words));
    if (want.empty()) return std::nullopt;
    const auto index = navigation::load_map_index();
    if (!index) return std::nullopt;
    // The name itself, else the first name (in name order, so the answer never depends on the table's
    // order) that holds the words, as the trip's map test takes them.
    std::optional<std::pair<std::string, long long>> hit;
    if (auto it = index->by_name.find(want); it != index->by_name.end()) hit = *it;
    for (const auto& [name, id] : index->by_name) {
        if (hit && hit->first == want) break;
        if (text::contains(name, want) && (!hit || name < hit->first)) hit = std::pair{name, id};
    }
    if (!hit) return std::nullopt;
    return KnownMap{hit->second, name_of(*index, hit->second, hit->first)};
}

std::vector<config::Unparsable> place_setting_faults(const config::SettingGetter& get) {
    std::vector<config::Unparsable> out;
    const auto index = navigation::load_map_index();
    if (!index || index->by_name.empty()) return out;  // no map data: nothing to judge against

    // The city: a map the data knows, and the NPC tiles written for it inside its size.
    const std::string city_words = text::strip(get("restock_npc_map"));
    if (!city_words.empty()) {
        if (const std::optional<KnownMap> city = known_map(city_words)) {
            const std::string instead = "the walk to that NPC cannot arrive";
            judge_tiles(get, *city, "storage_x", "storage_y", true, instead, out);
            judge_tiles(get, *city, "pharmacy_x", "pharmacy_y", true, instead, out);
            judge_tiles(get, *city, "grocer_x", "grocer_y", true, instead, out);
        } else {
            out.push_back(fault("restock_npc_map", city_words, "is no map the bot knows",
                                "no restock trip can arrive there"));
        }
    }

    // The way off the farm, once any of it is written: the exit tile on the farm map, and a gate on the
    // map's edge that city_exit_dir names.
    const bool exit_written = !text::strip(get("city_exit_x")).empty() || !text::strip(get("city_exit_y")).empty() ||
                              !text::strip(get("city_exit_dir")).empty();
    const std::optional<KnownMap> farm = exit_written ? known_map(value_or_default(get, "farm_map")) : std::nullopt;
    if (!farm) return out;  // an unknown farm map word is the patrol's to say
    judge_tiles(get, *farm, "city_exit_x", "city_exit_y", false, "the trip cannot leave the farm from there", out);
    const std::string dir = text::lower(value_or_default(get, "city_exit_dir"));
    const config::SettingRow* dir_row = config::find_setting("city_exit_dir");
    if (dir.empty() || (dir_row && config::fault(*dir_row, dir))) return out;  // no direction word: the table's
    const std::string farm_id = std::to_string(farm->id);
    if (navigation::portals_for(farm_id).empty()) return out;  // no gates known: any side may hold one
    if (!navigation::portal_aim(farm_id, dir))
        out.push_back(fault("city_exit_dir", text::strip(get("city_exit_dir")).empty() ? dir : text::strip(get("city_exit_dir")),
                            "leads to no gate: " + farm->name + " has none on that edge",
                            "the trip cannot leave the farm that way"));
    return out;
}

std::vector<config::Unparsable> restock_setting_faults(const config::SettingGetter& get) {
    std::vector<config::Unparsable> faults = place_setting_faults(get);
    for (config::Unparsable& u : stock_pair_faults(get)) faults.push_back(std::move(u));
    return faults;
}

}  // namespace corvel::restock
