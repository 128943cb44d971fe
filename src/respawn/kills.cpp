// Confirmed kills (exact death times and re-kill bounds) and the two telemetry lines.
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "respawn/respawn_internal.h"

namespace corvel::respawn {

using namespace internal;

std::optional<long long> slot_id_of_text(std::string_view t) { return text::parse_int(t); }

void note_kill_confirmed(std::optional<long long> eid, std::string_view region_in) {
    if (region_in.empty() || !eid) return;
    const std::string region = detail::canon_region(region_in);
    const double now = clock::monotonic();  // before the lock: the kill's time, not the lock's
    Lines lines;
    {
        std::lock_guard g(state().lock);
        load_locked(region, lines);
        Region& r = region_locked(region);
        SpawnSlot* slot = r.find(*eid);
        if (slot) {
            if (slot->last_kill_at) {
                const double gap = now - *slot->last_kill_at;
                if (gap >= 5.0 && gap <= REKILL_HARVEST_MAX) {
                    // Two kills of one slot bound its period: the monster had to come back between them.
                    push_capped(slot->rekill, gap);
                    r.changed = true;
                    lines.push_back({fmt::format("slot {} ({}) re-kill gap {}s ({} harvested)", *eid,
                                                 quote_lit(slot->name), whole(gap), slot->rekill.size()),
                                     fmt::format("respawn.rekill.{}.{}", region, *eid), 60.0});
                }
            }
            slot->last_kill_at = now;
            slot->died_at = now;
            slot->absent = 0;
            slot->no_spawn_at.reset();
            slot->vanished = false;
            if (const auto clock = detail::clock_for(r.slots, *slot)) {
                ++state().tm.predictions;
                lines.push_back({fmt::format("{} slot {} killed at ({},{}) \u2014 predicting respawn in ~{}s",
                                             quote_lit(slot->name), *eid, whole(slot->tile_x), whole(slot->tile_y),
                                             whole(*clock)),
                                 fmt::format("respawn.kill.{}.{}", region, *eid), 20.0});
            }
        }
    }
    emit(lines);
}

namespace detail {

std::string verdict_line() {
    Telemetry tm;
    {
        std::lock_guard g(state().lock);
        tm = state().tm;
    }
    if (tm.errors.empty())
        return fmt::format("telemetry: predictions {}, confirmed 0 (no observed respawns yet), unobserved {}, "
                           "due-routes {}",
                           tm.predictions, tm.unobserved, tm.due_routes);
    std::vector<double> abs_errors;
    for (double e : tm.errors) abs_errors.push_back(std::fabs(e));
    const double m = upper_median(std::move(abs_errors));
    return fmt::format("telemetry: predictions {}, confirmed {} (median |error| {}s), unobserved {}, due-routes {} "
                       "\u2014 {}",
                       tm.predictions, tm.confirmed, whole(m), tm.unobserved, tm.due_routes,
                       m <= 15.0 ? "CLOCK THEORY HOLDING" : "clock errors HIGH \u2014 theory shaky");
}

std::string census_line(std::string_view region) {
    std::lock_guard g(state().lock);
    auto it = state().regions.find(std::string(region));
    if (it == state().regions.end())
        return fmt::format("census {}: 0 slots seen, 0 respawn sample(s) so far, no clock yet (a species needs {})",
                           quote_lit(region), MIN_SAMPLES);
    Region& r = it->second;
    if (r.census_version == r.version) return r.census;

    std::size_t n_samples = 0;
    // Name as written on a slot of its species -> (clock, pool size); a second spelling of the name
    // is its own entry with the same pooled clock.
    std::map<std::string, std::pair<double, std::size_t>> clocks;
    // One pool per species (names compared lower-cased), then one entry per spelling found.
    std::map<std::string, std::vector<double>> pools;
    std::vector<const std::vector<double>*> pool_of;
    for (const auto& [id, slot] : r.slots) {
        n_samples += slot.samples.size();
        auto& pool = pools[text::lower(slot.name)];
        pool.insert(pool.end(), slot.samples.begin(), slot.samples.end());
        pool_of.push_back(&pool);
    }
    for (std::size_t i = 0; i < r.slots.size(); ++i) {
        const SpawnSlot& slot = r.slots[i].second;
        const std::vector<double>& pool = *pool_of[i];
        if (slot.name.empty() || clocks.count(slot.name)) continue;
        if (pool.size() >= static_cast<std::size_t>(MIN_SAMPLES))
            clocks.emplace(slot.name, std::make_pair(upper_median(pool), pool.size()));
    }
    std::string out;
    if (clocks.empty()) {
        out = fmt::format("census {}: {} slots seen, {} respawn sample(s) so far, no clock yet (a species needs {})",
                          quote_lit(region), r.slots.size(), n_samples, MIN_SAMPLES);
    } else {
        out = fmt::format("census {}: {} slots, clocks: ", quote_lit(region), r.slots.size());
        bool first = true;
        for (const auto& [name, clock] : clocks) {  // std::map of UTF-8 text: code-point order
            out += first ? "" : "; ";
            first = false;
            // Bare, as the census writes species, but never raw: a name is the game's text.
            out += fmt::format("{} ~{}s (from {} samples)", text::bare_name(name), whole(clock.first), clock.second);
        }
    }
    r.census = out;
    r.census_version = r.version;
    return out;
}

}  // namespace detail

}  // namespace corvel::respawn
