// The portal graph as travel holds it, the current map id, and the searches over the graph.
#include <atomic>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "navigation/wall_files.h"
#include "shared_state/position.h"
#include "travel/travel.h"

namespace corvel::travel {

namespace {

struct GraphState {
    std::mutex mu;
    std::shared_ptr<const PortalGraph> graph;  // null until the first load; never replaced after
};

GraphState& graph_state() {
    static GraphState& s = *new GraphState;
    return s;
}

// The graph from navigation's table; throws with Python's wording when a key is not a whole number.
std::shared_ptr<const PortalGraph> build_graph() {
    const navigation::PortalsLoad load = navigation::portals_load();
    if (load.outcome != navigation::PortalsLoad::Outcome::loaded)
        throw Error(load.error_kind, load.error_message);
    auto graph = std::make_shared<PortalGraph>();
    for (const auto& [id_text, gates] : *load.table) {
        auto id = text::parse_int(id_text);
        if (!id) throw ValueError("invalid literal for int() with base 10: " + text::repr(id_text));
        (*graph)[*id] = gates;
    }
    return graph;
}

std::string failure_repr() {
    const navigation::PortalsLoad load = navigation::portals_load();
    if (load.outcome != navigation::PortalsLoad::Outcome::loaded && !load.error_repr.empty()) return load.error_repr;
    return describe_current().printable;
}

long long destination_of(const PortalRecord& p) {
    // "to"; the older files' "dest" where it is absent, as navigation's walker reads it.
    const long long to = p.destination();
    if (to < 0 && !p.to && !p.dest) throw KeyError("to");
    return to;
}

}  // namespace

std::string MapRef::repr() const {
    if (const long long* i = id()) return std::to_string(*i);
    return text::repr(std::get<std::string>(value));
}

std::shared_ptr<const PortalGraph> load_graph() {
    GraphState& s = graph_state();
    {
        std::lock_guard g(s.mu);
        if (s.graph) return s.graph;
    }
    std::shared_ptr<const PortalGraph> graph;
    try {
        graph = build_graph();
    } catch (const std::exception&) {
        const std::string why = failure_repr();
        graph = std::make_shared<PortalGraph>();
        bool first = false;
        {
            std::lock_guard g(s.mu);
            if (!s.graph) {
                s.graph = graph;
                first = true;
            }
            graph = s.graph;
        }
        if (first) logger::log("travel", "no portal graph (" + why + ") \u2014 travel_to cannot plan");
        return graph;
    }
    std::lock_guard g(s.mu);
    if (!s.graph) s.graph = graph;
    return s.graph;
}

namespace {
std::optional<long long> current_map_id_now() {
    try {
        auto id = agentlink::rpc_mapid();
        if (id && *id != 0) return *id;
    } catch (const std::exception&) {
        // an unreadable game answer is "not known", and the spoken name decides
    }
    try {
        return navigation::map_id_for(shared_state::current_map());
    } catch (const std::exception&) {
        return std::nullopt;  // never raises: an unknown map is the answer
    }
}
}  // namespace

CORVEL_HOOK(current_map_id_hook, std::optional<long long>(), current_map_id_now)

std::optional<long long> current_map_id() { return current_map_id_hook()(); }

std::optional<std::vector<TravelHop>> route(long long src, long long dst) {
    auto graph = load_graph();
    if (src == dst) return std::vector<TravelHop>{};
    std::set<long long> seen{src};
    std::deque<std::pair<long long, std::vector<TravelHop>>> queue;
    queue.emplace_back(src, std::vector<TravelHop>{});
    while (!queue.empty()) {
        auto [here, path] = std::move(queue.front());
        queue.pop_front();
        auto it = graph->find(here);
        if (it == graph->end()) continue;
        for (const PortalRecord& p : it->second) {
            const long long nxt = destination_of(p);
            if (seen.contains(nxt)) continue;
            std::vector<TravelHop> hop = path;
            hop.push_back({here, p});
            if (nxt == dst) return hop;
            seen.insert(nxt);
            queue.emplace_back(nxt, std::move(hop));
        }
    }
    return std::nullopt;
}

std::set<long long> reachable_from(long long src) {
    auto graph = load_graph();
    std::set<long long> seen{src};
    std::vector<long long> stack{src};
    while (!stack.empty()) {
        const long long here = stack.back();
        stack.pop_back();
        auto it = graph->find(here);
        if (it == graph->end()) continue;
        for (const PortalRecord& p : it->second) {
            const long long nxt = destination_of(p);
            if (seen.insert(nxt).second) stack.push_back(nxt);
        }
    }
    return seen;
}

std::optional<long long> map_id_by_words(std::string_view words) {
    const std::string want = text::lower(text::strip(words));
    if (want.empty()) return std::nullopt;
    if (const std::optional<long long> id = navigation::map_id_for(want)) return id;
    const auto index = navigation::load_map_index();
    if (!index) return std::nullopt;
    const std::pair<const std::string, long long>* hit = nullptr;
    for (const auto& entry : index->by_name)
        if (text::contains(text::lower(entry.first), want) && (!hit || entry.first < hit->first)) hit = &entry;
    if (!hit) return std::nullopt;
    return hit->second;
}

bool can_walk_to(const MapRef& dest, const std::optional<MapRef>& src) {
    std::optional<long long> dest_id;
    if (const long long* i = dest.id()) {
        dest_id = *i;
    } else {
        const std::string& words = std::get<std::string>(dest.value);
        dest_id = map_id_by_words(words);
        if (!dest_id)
            logger::log_every("travel", "can_walk_to: no map called " + text::repr(words) + " in the map data",
                              "travel.nomap." + text::lower(words), 60.0);
    }
    std::optional<long long> src_id;
    if (!src)
        src_id = current_map_id();
    else if (const long long* i = src->id())
        src_id = *i;
    else
        return false;  // a name is not looked up, and no map of the graph is keyed by one
    if (!dest_id || !src_id) return false;
    if (*src_id == *dest_id) return true;
    return route(*src_id, *dest_id).has_value();
}

TilePos portal_tile(const PortalRecord& p) {
    auto half = [](long long a, long long b) {
        const long long s = a + b;
        return static_cast<int>(s >= 0 ? s / 2 : -((-s + 1) / 2));
    };
    return {half(p.x1, p.x2), half(p.y1, p.y2)};
}

std::optional<std::string> edge_direction(const PortalRecord& p, long long map_id) {
    try {
        navigation::load_mapwall(std::to_string(map_id));
    } catch (const std::exception&) {
        // the direction rests on the gate alone; a wall file that cannot be read changes nothing here
    }
    // The far edges by the map's own size: on the 120 x 90 city a gate at y 88-89 is its south edge.
    const auto [width, height] = navigation::map_extent(map_id);
    if (p.x1 <= EDGE_LOW) return "west";
    if (p.y1 <= EDGE_LOW) return "north";
    if (p.x2 >= width - EDGE_REACH) return "east";
    if (p.y2 >= height - EDGE_REACH) return "south";
    return std::nullopt;
}

namespace detail {

void reset_for_tests() {
    GraphState& s = graph_state();
    std::lock_guard g(s.mu);
    s.graph.reset();
}

}  // namespace detail

CORVEL_STATE_RESETS("travel", nullptr, detail::reset_for_tests)

}  // namespace corvel::travel
