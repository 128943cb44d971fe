// ChainTable's readers and the same-name tests.
#include "chain/table.h"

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

bool reef_cave_test(int x, int y) { return x <= 100 && y <= 100; }
bool marion_sea_test(int x, int y) { return !reef_cave_test(x, y); }

}  // namespace corvel::chain
