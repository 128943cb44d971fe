// The declared spawn rectangles, read once per process from downloaded map data. A record that an
// editor broke (no numeric bounds, not an object) is dropped at load with a log line: every reader
// uses all four bounds as numbers, and one bad record must not fail every picker pass.
#include "patrol/spawn_zones.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/tile_limit.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "patrol/vision_zones.h"

namespace corvel::patrol {

namespace {

using json = nlohmann::json;

struct SpawnZonesState {
    std::mutex mu;
    bool loaded = false;
    std::map<std::string, std::vector<SpawnZone>> by_id;          // `_spawn_zones_data`
    std::map<std::string, const std::vector<SpawnZone>*> cache;   // `_spawn_zone_cache`
};

SpawnZonesState& spawn_zones_state() {
    static SpawnZonesState& s = *new SpawnZonesState;
    return s;
}

const std::vector<SpawnZone>& no_zones() {
    static const std::vector<SpawnZone>& none = *new std::vector<SpawnZone>;
    return none;
}

// A record every reader can use, or why it cannot be used.
struct ZoneRead {
    std::optional<SpawnZone> zone;
    const char* why = "";
};

ZoneRead zone_of(const json& rec) {
    if (!rec.is_object()) return {std::nullopt, "it lacks numeric bounds x1, x2, y1, y2"};
    SpawnZone z;
    const std::pair<const char*, double*> bounds[] = {{"x1", &z.x1}, {"x2", &z.x2}, {"y1", &z.y1}, {"y2", &z.y2}};
    for (auto [key, field] : bounds) {
        auto it = rec.find(key);
        if (it == rec.end() || !it->is_number()) return {std::nullopt, "it lacks numeric bounds x1, x2, y1, y2"};
        *field = it->get<double>();
    }
    // Readers convert bounds to tiles (ints) and multiply widths: a bound beyond any map is refused here.
    for (auto [key, field] : bounds)
        if (!tile_coord_ok(*field)) return {std::nullopt, "a bound lies beyond any map"};
    if (auto t = rec.find("type"); t != rec.end() && t->is_string()) z.type = t->get<std::string>();
    return {z, ""};
}

// Parses the file; returns the lines to log about what was dropped.
std::vector<std::string> parse_into(const std::string& bytes, std::map<std::string, std::vector<SpawnZone>>& out) {
    std::vector<std::string> dropped;
    const json doc = json_read::parse<json>(bytes);
    if (!doc.is_object()) return dropped;
    for (auto entry = doc.begin(); entry != doc.end(); ++entry) {
        const std::string id = text::escape_unprintable(entry.key());
        const json& list = entry.value();
        if (!list.is_array()) {
            dropped.push_back("spawn_zones.json: map " + id + " is not a list of rectangles \u2014 no spawn zones for it");
            continue;
        }
        auto& zones = out[entry.key()];
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto got = zone_of(list[i]); got.zone) zones.push_back(std::move(*got.zone));
            else
                dropped.push_back("spawn_zones.json: map " + id + " record " + std::to_string(i) + " skipped \u2014 " +
                                  got.why + ": " + list[i].dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }
    return dropped;
}

// Loads the file on the first call; the caller holds the state lock and logs what it returns after
// letting go of it.
std::vector<std::string> load_once(SpawnZonesState& s) {
    if (s.loaded) return {};
    s.loaded = true;
    try {
        if (auto bytes = files::try_read_bytes(navigation::map_data_dir() / "spawn_zones.json"))
            return parse_into(*bytes, s.by_id);
    } catch (const std::exception&) {
        s.by_id.clear();  // an unreadable declaration is no declaration: maps then have no spawn ground
    }
    return {};
}

bool ordinary(const SpawnZone& z) { return z.type == "normal" || z.type == "small"; }
bool elite_ground(const SpawnZone& z) { return z.type == "elite" || z.type == "big_elite"; }

}  // namespace

bool zones_overlap(const SpawnZone& a, const SpawnZone& b) {
    return !(a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1);
}

const std::vector<SpawnZone>& spawn_zones(std::string_view region) {
    const std::string key = text::lower(text::strip(region));
    SpawnZonesState& s = spawn_zones_state();
    std::vector<std::string> dropped;
    {
        std::lock_guard g(s.mu);
        dropped = load_once(s);
        if (dropped.empty())
            if (auto it = s.cache.find(key); it != s.cache.end()) return *it->second;
    }
    for (const auto& line : dropped) quietly("hunt", "spawn zone line", [&] { logger::log("hunt", line); });
    std::optional<long long> id;
    try {
        id = navigation::map_id_for(key);
    } catch (const std::exception&) {
        quiet_error_here("hunt", "map id for spawn zones");  // remembered as a map without zones
    }
    std::lock_guard g(s.mu);
    const std::vector<SpawnZone>* found = &no_zones();
    if (id)
        if (auto it = s.by_id.find(std::to_string(*id)); it != s.by_id.end()) found = &it->second;
    return *s.cache.emplace(key, found).first->second;
}

std::vector<TileRect> exclusive_elite_rects(std::string_view region) {
    const auto& zones = spawn_zones(region);
    std::vector<TileRect> out;
    for (const auto& z : zones) {
        if (!elite_ground(z)) continue;
        if (std::any_of(zones.begin(), zones.end(), [&](const SpawnZone& n) { return ordinary(n) && zones_overlap(z, n); }))
            continue;
        out.push_back({static_cast<int>(z.x1), static_cast<int>(z.x2), static_cast<int>(z.y1), static_cast<int>(z.y2)});
    }
    std::sort(out.begin(), out.end(), [](const TileRect& a, const TileRect& b) {
        return std::tie(a.x0, a.x1, a.y0, a.y1) < std::tie(b.x0, b.x1, b.y0, b.y1);
    });
    return out;
}

namespace detail {
void reset_spawn_zones_for_tests() {
    std::lock_guard g(spawn_zones_state().mu);
    spawn_zones_state().loaded = false;
    spawn_zones_state().by_id.clear();
    spawn_zones_state().cache.clear();
}
}  // namespace detail

CORVEL_STATE_RESETS("patrol", nullptr, detail::reset_spawn_zones_for_tests)

}  // namespace corvel::patrol
