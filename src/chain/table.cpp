// ChainTable's readers and the same-name tests.
#include "chain/table.h"

#include <algorithm>

#include "base/errors.h"

namespace corvel::chain {

std::optional<long long> ChainTable::id_of(const MapName& name) const {
    if (!ids) return std::nullopt;
    for (const auto& [map, id] : *ids)
        if (map == name) return id;
    return std::nullopt;
}

std::vector<MapName> ChainTable::route(const MapName& hub, const MapName& target) const {
    if (!routes) throw KeyError("routes");
    if (auto it = routes->by_hub_target.find({hub, target}); it != routes->by_hub_target.end()) return it->second;
    if (auto it = routes->by_target.find(target); it != routes->by_target.end()) return it->second;
    throw KeyError(target);
}

std::optional<ChainExit> ChainTable::exit(const MapName& src, const MapName& dst) const {
    if (!exits) throw KeyError("exits");
    auto it = exits->find({src, dst});
    if (it == exits->end()) return std::nullopt;
    return it->second;
}

std::vector<MapName> ChainTable::targets() const {
    std::vector<MapName> out;
    if (!routes) return out;
    auto add = [&](const MapName& t) {
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    };
    for (const auto& [t, _] : routes->by_target) add(t);
    for (const auto& [k, _] : routes->by_hub_target) add(k.second);
    return out;
}

bool reef_cave_test(int x, int y) { return x <= 100 && y <= 100; }
bool marion_sea_test(int x, int y) { return !reef_cave_test(x, y); }

}  // namespace corvel::chain
