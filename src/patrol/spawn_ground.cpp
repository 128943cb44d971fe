#include "patrol/spawn_ground.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/text.h"

namespace corvel::patrol {

namespace {

// The zones that count as spawn ground: every one but the boss zones.
std::vector<const SpawnZone*> spawn_ground(const std::vector<SpawnZone>& zones) {
    std::vector<const SpawnZone*> ground;
    for (const auto& z : zones) {
        if (z.type != "boss") ground.push_back(&z);
    }
    return ground;
}

// A zone that lacks a bound has no place, and guessing one would move the answer.
const SpawnZone& bounded(const SpawnZone* z) {
    if (!std::isfinite(z->x1) || !std::isfinite(z->x2) || !std::isfinite(z->y1) || !std::isfinite(z->y2)) {
        throw ValueError("spawn zone without a bound");
    }
    return *z;
}

}  // namespace

std::optional<TilePos> spawn_centre(const std::vector<SpawnZone>& zones) {
    const auto ground = spawn_ground(zones);
    if (ground.empty()) return std::nullopt;
    double cx = 0.0;
    double cy = 0.0;
    double total = 0.0;
    for (const SpawnZone* zone : ground) {
        const SpawnZone& z = bounded(zone);
        // Inverted bounds give no area; such a zone still counts, as the smallest one.
        const double w = std::max(1.0, (z.x2 - z.x1 + 1) * (z.y2 - z.y1 + 1));
        cx += w * (z.x1 + z.x2) / 2;
        cy += w * (z.y1 + z.y2) / 2;
        total += w;
    }
    return TilePos{static_cast<int>(text::round_half_even(cx / total)), static_cast<int>(text::round_half_even(cy / total))};
}

std::optional<TilePos> spawn_centre(std::string_view region) { return spawn_centre(spawn_zones(region)); }

std::optional<double> spawn_reach(const std::vector<SpawnZone>& zones, std::optional<TilePos> frm) {
    const auto ground = spawn_ground(zones);
    if (ground.empty() || !frm) return std::nullopt;
    double far = 0.0;
    for (const SpawnZone* zone : ground) {
        const SpawnZone& z = bounded(zone);
        for (double px : {z.x1, z.x2}) {
            for (double py : {z.y1, z.y2}) far = std::max({far, std::abs(px - frm->x), std::abs(py - frm->y)});
        }
    }
    return far;
}

std::optional<double> spawn_reach(std::string_view region, std::optional<TilePos> frm) {
    return spawn_reach(spawn_zones(region), frm);
}

}  // namespace corvel::patrol
