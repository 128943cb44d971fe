#include "patrol/elite_ground.h"

#include <exception>
#include <string>
#include <utility>

#include "base/quiet.h"
#include "patrol/spawn_zones.h"

namespace corvel::patrol {

std::vector<TileRect> prefer_elite_ground(std::string_view region) {
    std::vector<TileRect> rects;
    try {
        rects = exclusive_elite_rects(region);
    } catch (const std::exception&) {  // unreadable zones count as no elite ground
        quiet_error_here("patrol", "read elite ground");
        rects.clear();
    }
    return register_elite_ground(region, std::move(rects));
}

std::vector<TileRect> register_elite_ground(std::string_view region, std::vector<TileRect> rects) {
    if (rects.empty()) return rects;
    auto& s = internal::state();
    std::lock_guard g(s.elite_mu);
    s.elite_prefer.insert_or_assign(std::string(region), ElitePreference{rects, 0});
    return rects;
}

std::optional<ElitePreference> elite_preference(std::string_view region) {
    auto& s = internal::state();
    std::lock_guard g(s.elite_mu);
    auto it = s.elite_prefer.find(std::string(region));
    if (it == s.elite_prefer.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvel::patrol
