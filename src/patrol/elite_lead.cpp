// The elite lead: whether the kill tally says the region's exclusive elite ground is worth starting
// laps on, and the four points of the next elite rectangle in the rotation.
#include "patrol/elite_lead.h"

#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/quiet.h"
#include "base/text.h"
#include "logger/logger.h"
#include "patrol/heat_map.h"
#include "patrol/spawn_zones.h"
#include "patrol/state.h"

namespace corvel::patrol {

namespace {

// At most one "does not pay" line per region in this many seconds.
constexpr double kPaysLineGap = 1800.0;

double tile_area(double x1, double x2, double y1, double y2) { return (x2 - x1 + 1.0) * (y2 - y1 + 1.0); }

// The two counts as they stand: a kill counted right now may or may not be in them.
std::array<long long, 2> counts_of(const EliteTally& t) {
    return {t.inside.load(std::memory_order_relaxed), t.outside.load(std::memory_order_relaxed)};
}

std::string percent(double share) { return fmt::format("{:.0f}", text::round_half_even(share * 100.0)); }

bool pay_test(std::string_view region, double min_expected, long long min_kills) {
    const auto rects = exclusive_elite_rects(region);
    if (rects.empty()) return false;
    const auto t = elite_tally(hot_canon(region));
    if (!t) return true;
    const long long total = (*t)[0] + (*t)[1];
    if (total < min_kills) return true;  // too few kills to judge yet
    const double kill_share = static_cast<double>((*t)[0]) / static_cast<double>(total);
    double elite_area = 0.0;
    for (const TileRect& r : rects) elite_area += tile_area(r.x0, r.x1, r.y0, r.y1);
    double spawn_area = 0.0;
    for (const SpawnZone& z : spawn_zones(region))
        if (z.type != "boss") spawn_area += tile_area(z.x1, z.x2, z.y1, z.y2);
    if (!(spawn_area > 0.0)) return true;  // only broken zone records get here
    const double ground_share = elite_area / spawn_area;
    // The kills the elite ground would have made in proportion to its area: too few to judge.
    if (static_cast<double>(total) * ground_share < min_expected) return true;
    const bool pays = kill_share >= 0.5 * ground_share;
    if (!pays) {
        try {
            logger::log_every("patrol",
                              std::string(region) + "'s elite ground is " + percent(ground_share) +
                                  "% of the spawn area but only " + percent(kill_share) + "% of " +
                                  std::to_string(total) +
                                  " recorded kills \u2014 not leading laps with it any more; the monsters there are "
                                  "no better than the rest",
                              "patrol.elitepays." + std::string(region), kPaysLineGap);
        } catch (const std::exception&) {  // the verdict stands whether or not its line was written
        }
    }
    return pays;
}

}  // namespace

std::optional<std::array<long long, 2>> elite_tally(std::string_view key) {
    auto& s = internal::state();
    std::lock_guard g(s.elite_mu);
    const auto it = s.elite_tally.find(std::string(key));
    if (it == s.elite_tally.end()) return std::nullopt;
    return counts_of(it->second);
}

std::map<std::string, std::array<long long, 2>> elite_tallies() {
    auto& s = internal::state();
    std::lock_guard g(s.elite_mu);
    std::map<std::string, std::array<long long, 2>> out;
    for (const auto& [key, t] : s.elite_tally) out.emplace(key, counts_of(t));
    return out;
}

bool elite_ground_earns_it(std::string_view region, double min_expected, long long min_kills) {
    try {
        return pay_test(region, min_expected, min_kills);
    } catch (const std::exception&) {
        quiet_error_here("patrol", "elite pay test");  // a fault in the map data never takes the lead away
        return true;
    }
}

std::vector<TilePos> elite_lead_points(std::string_view region) {
    auto& s = internal::state();
    {
        std::lock_guard g(s.elite_mu);
        const auto it = s.elite_prefer.find(std::string(region));
        if (it == s.elite_prefer.end() || it->second.rects.empty()) return {};
    }
    if (!elite_ground_earns_it(region)) return {};  // the rotation waits for a test that passes
    TileRect r;
    {
        std::lock_guard g(s.elite_mu);
        const auto it = s.elite_prefer.find(std::string(region));
        if (it == s.elite_prefer.end() || it->second.rects.empty()) return {};
        ElitePreference& pref = it->second;
        const auto n = static_cast<long long>(pref.rects.size());
        const long long i = ((pref.i % n) + n) % n;
        pref.i = i + 1;
        r = pref.rects[static_cast<std::size_t>(i)];
    }
    const double w = r.x1 - r.x0, h = r.y1 - r.y0;
    std::vector<TilePos> points;
    for (double fx : {0.25, 0.75})
        for (double fy : {0.25, 0.75})  // truncated toward zero, not rounded
            points.push_back({static_cast<int>(r.x0 + fx * w), static_cast<int>(r.y0 + fy * h)});
    return points;
}

}  // namespace corvel::patrol
