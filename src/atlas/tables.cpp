// The atlas tables (the doors of every map and the map names of the wall files), the lookup by name,
// the current map id and the route search.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "agentlink/agentlink.h"
#include "atlas/atlas.h"
#include "base/errors.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "navigation/map_index.h"

namespace corvel::atlas {

namespace {

namespace fs = std::filesystem;
using navigation::PortalRecord;

struct Tables {
    std::map<long long, std::vector<PortalRecord>> graph;
    std::vector<std::pair<long long, std::string>> names;  // in folder listing order
};

struct TablesState {
    std::mutex mu;
    std::shared_ptr<const Tables> tables;  // null until a load succeeds
};

TablesState& tables_state() {
    static TablesState& s = *new TablesState;
    return s;
}

std::vector<std::pair<long long, std::string>> read_names(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (!file.starts_with(".") && file.ends_with(".wall")) files.push_back(std::move(file));  // "*.wall"
    }
    return detail::names_from(files);
}

// The broken file's error, of its own kind, for the caller to see.
[[noreturn]] void throw_as_kind(const std::string& kind, const std::string& message) {
    if (kind == "ValueError") throw ValueError(message);
    if (kind == "TypeError") throw TypeError(message);
    if (kind == "UnicodeDecodeError") throw UnicodeDecodeError(message);
    throw Error(kind, message);
}

std::shared_ptr<const Tables> load_tables() {
    TablesState& s = tables_state();
    {
        std::lock_guard g(s.mu);
        if (s.tables) return s.tables;
    }
    auto tables = std::make_shared<Tables>();
    const navigation::PortalsLoad load = navigation::portals_load();
    using Outcome = navigation::PortalsLoad::Outcome;
    if (load.outcome == Outcome::invalid) throw_as_kind(load.error_kind, load.error_message);
    if (load.outcome == Outcome::loaded) {
        for (const auto& [id_text, gates] : *load.table) {
            auto id = text::parse_int(id_text);
            if (!id) throw ValueError("invalid literal for int() with base 10: " + text::repr(id_text));
            tables->graph[*id] = gates;
        }
    }
    // Missing or unreadable: no doors, and the names still count.
    tables->names = read_names(navigation::map_data_dir());
    std::lock_guard g(s.mu);
    if (!s.tables) s.tables = tables;
    return s.tables;
}

std::shared_ptr<const Tables> loaded_tables() {
    TablesState& s = tables_state();
    std::lock_guard g(s.mu);
    return s.tables;
}

long long door_destination(const PortalRecord& p) {
    // "to"; the older files' "dest" where it is absent, as navigation's walker reads it.
    if (p.to) return *p.to;
    if (p.dest) return *p.dest;
    throw KeyError("to");
}

}  // namespace

void load() { load_tables(); }

std::optional<long long> map_id_by_name(std::optional<std::string_view> name) {
    auto tables = load_tables();
    const std::string query = text::lower(text::strip(name.value_or("")));
    if (query.empty()) return std::nullopt;
    for (const auto& [id, stored] : tables->names)
        if (stored.find(query) != std::string::npos || query.find(stored) != std::string::npos) return id;
    return std::nullopt;
}

std::optional<long long> current_map_id() {
    try {
        auto id = agentlink::rpc_mapid();
        if (id && *id != 0) return *id;
    } catch (const std::exception&) {
        // an unreadable answer is an unknown map, which the callers handle
    }
    return std::nullopt;
}

std::optional<std::vector<AtlasHop>> route(long long from_id, long long to_id) {
    auto tables = load_tables();
    if (from_id == to_id) return std::vector<AtlasHop>{};
    if (!tables->graph.contains(from_id)) return std::nullopt;
    std::set<long long> seen{from_id};
    std::vector<std::pair<long long, std::vector<AtlasHop>>> frontier{{from_id, {}}};
    while (!frontier.empty()) {
        std::vector<std::pair<long long, std::vector<AtlasHop>>> next;
        for (const auto& [here, path] : frontier) {
            auto it = tables->graph.find(here);
            if (it == tables->graph.end()) continue;
            for (const PortalRecord& p : it->second) {
                const long long dest = door_destination(p);
                if (seen.contains(dest)) continue;
                std::vector<AtlasHop> road = path;
                road.push_back({{p.x1, p.y1, p.x2, p.y2}, dest});
                if (dest == to_id) return road;
                seen.insert(dest);
                next.emplace_back(dest, std::move(road));
            }
        }
        frontier = std::move(next);
    }
    return std::nullopt;
}

std::vector<std::pair<long long, std::string>> names() {
    auto tables = loaded_tables();
    return tables ? tables->names : std::vector<std::pair<long long, std::string>>{};
}

std::size_t maps_known() {
    auto tables = loaded_tables();
    return tables ? tables->graph.size() : 0;
}

namespace detail {

std::vector<std::pair<long long, std::string>> names_from(const std::vector<std::string>& files) {
    static const Regex kWallName(R"(^(\d+)\s+(.+)\.wall$)");
    std::vector<std::pair<long long, std::string>> names;
    std::unordered_map<long long, std::size_t> place;
    for (const std::string& file : files) {
        auto m = kWallName.search(file);
        if (!m) continue;
        auto id = text::parse_int(m->group(1));
        if (!id) continue;
        std::string name = text::lower(m->group(2));
        if (auto p = place.find(*id); p != place.end()) {
            names[p->second].second = std::move(name);  // a later file renames the map in its first place
        } else {
            place.emplace(*id, names.size());
            names.emplace_back(*id, std::move(name));
        }
    }
    return names;
}

void reset_for_tests() {
    TablesState& s = tables_state();
    std::lock_guard g(s.mu);
    s.tables.reset();
}

}  // namespace detail

CORVEL_STATE_RESETS("atlas", nullptr, detail::reset_for_tests)

}  // namespace corvel::atlas
