// The answering side of the spawn clock: one clock per slot from a ladder of sources, the due spawn
// points of a map, the densest camp site and the one-line summary.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "base/tile_limit.h"
#include "respawn/respawn_internal.h"

namespace corvel::respawn {

using namespace internal;

namespace detail {

double upper_median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every slot holds one species and slots of a species run one timer, so the pool of a whole species
// gives a clock long before a single slot has collected enough samples of its own.
std::optional<double> species_clock(const SlotList& slots, std::string_view name) {
    const std::string want = text::lower(name);
    std::vector<double> pool;
    for (const auto& [id, slot] : slots) {
        if (slot.samples.empty()) continue;
        if (text::lower(slot.name) != want) continue;
        pool.insert(pool.end(), slot.samples.begin(), slot.samples.end());
    }
    if (pool.size() < static_cast<std::size_t>(MIN_SAMPLES)) return std::nullopt;
    return upper_median(std::move(pool));
}

std::optional<double> clock_for(const SlotList& slots, const SpawnSlot& s) {
    if (s.samples.size() >= static_cast<std::size_t>(MIN_SAMPLES)) return upper_median(s.samples);
    if (s.rekill.size() >= static_cast<std::size_t>(MIN_SAMPLES)) {
        // Every bound is a gap the true period cannot exceed: the smallest is the tightest.
        const double tightest = *std::min_element(s.rekill.begin(), s.rekill.end());
        if (tightest <= NO_CLOCK_MAX_WAIT) return tightest;
    }
    return species_clock(slots, s.name);
}

}  // namespace detail

std::vector<DuePoint> due_points(std::string_view region, double horizon, std::size_t max_points) {
    const std::string key = detail::canon_region(region);
    const double now = clock::monotonic();
    std::vector<DuePoint> out;
    {
        std::lock_guard g(state().lock);
        if (const Region* r = find_region_locked(key)) {
            for (const auto& [id, slot] : r->slots) {
                if (!slot.died_at) continue;
                if (!tile_coord_ok(slot.tile_x) || !tile_coord_ok(slot.tile_y)) continue;  // only a store set by hand
                const auto clock = detail::clock_for(r->slots, slot);
                if (!clock) continue;
                const double eta = *slot.died_at + *clock - now;
                if (eta > horizon) continue;
                out.push_back({static_cast<long long>(text::round_half_even(slot.tile_x)),
                               static_cast<long long>(text::round_half_even(slot.tile_y)), std::max(0.0, eta),
                               slot.name});
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const DuePoint& a, const DuePoint& b) { return a.eta < b.eta; });
    if (out.size() > max_points) out.resize(max_points);
    return out;
}

std::optional<CampSite> best_camp(std::string_view region, long long window,
                                  const std::vector<std::string>& exclude_names) {
    const std::string key = detail::canon_region(region);
    std::vector<std::string> fragments;
    for (const auto& f : exclude_names) fragments.push_back(text::lower(f));

    struct Point {
        double x, y, rate;
    };
    std::vector<Point> points;
    Lines lines;
    {
        std::lock_guard g(state().lock);
        load_locked(key, lines);
        if (const Region* r = find_region_locked(key)) {
            for (const auto& [id, slot] : r->slots) {
                if (!tile_coord_ok(slot.tile_x) || !tile_coord_ok(slot.tile_y)) continue;  // only a store set by hand
                const std::string name = text::lower(slot.name);
                bool excluded = false;
                for (const auto& f : fragments)
                    if (name.find(f) != std::string::npos) excluded = true;
                if (excluded) continue;
                const auto clock = detail::clock_for(r->slots, slot);
                // A slot without a clock is counted at one kill every 90 s; none counts above 240 an hour.
                const double rate = clock && *clock != 0.0 ? 3600.0 / std::max(15.0, *clock) : 40.0;
                points.push_back({slot.tile_x, slot.tile_y, rate});
            }
        }
    }
    emit(lines);
    if (points.empty()) return std::nullopt;

    const long long half = std::max<long long>(5, window / 2);
    std::optional<CampSite> best;
    for (const Point& c : points) {
        double rate = 0.0, sx = 0.0, sy = 0.0;
        long long n = 0;
        for (const Point& p : points) {
            if (std::abs(p.x - c.x) > half || std::abs(p.y - c.y) > half) continue;
            rate += p.rate;
            sx += p.x;
            sy += p.y;
            ++n;
        }
        if (!best || rate > best->rate_per_hour)
            best = CampSite{static_cast<long long>(std::trunc(sx / n)), static_cast<long long>(std::trunc(sy / n)),
                            rate, n};
    }
    return best;
}

std::string stats(std::string_view region) {
    const std::string key = detail::canon_region(region);
    std::size_t n = 0, clocked = 0, dead = 0;
    {
        std::lock_guard g(state().lock);
        if (const Region* r = find_region_locked(key)) {
            n = r->slots.size();
            for (const auto& [id, slot] : r->slots) {
                if (detail::clock_for(r->slots, slot)) ++clocked;
                if (slot.died_at) ++dead;
            }
        }
    }
    return fmt::format("{} spawn points known, {} with a clock, {} awaiting respawn", n, clocked, dead);
}

void note_due_route() {
    std::lock_guard g(state().lock);
    ++state().tm.due_routes;
}

}  // namespace corvel::respawn
