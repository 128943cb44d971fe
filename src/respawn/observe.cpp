// Observation: one entity snapshot at a time turned into sightings, deaths inferred from absence,
// respawn samples and bounds, and given-up deaths.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "base/tile_limit.h"
#include "logger/logger.h"
#include "respawn/respawn_internal.h"

namespace corvel::respawn {

using namespace internal;

namespace {

double chebyshev(double ax, double ay, double bx, double by) { return std::max(std::fabs(ax - bx), std::fabs(ay - by)); }

std::string signed_whole(double v) { return fmt::format("{:+.0f}", v); }

// The name without surrounding white space: a view of the name itself when both ends are plain ASCII
// that is no white space (almost every name), else of `held`, stripped the full Unicode way.
std::string_view trimmed(std::string_view name, std::string& held) {
    auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7F; };
    if (!name.empty() && plain(name.front()) && plain(name.back())) return name;
    held = text::strip(name);
    return held;
}

// A dead slot's monster is back: a sample when the moment is bracketed tightly, a bound when not.
void respawned(const std::string& region, long long sid, SpawnSlot& slot, std::string_view name, double tx,
               double ty, double now, Lines& lines, std::uint64_t& version) {
    const double d_tile = chebyshev(tx, ty, slot.tile_x, slot.tile_y);
    const bool same_species = text::lower(slot.name) == text::lower(name);
    const bool matched = same_species && d_tile <= TILE_EPS;
    const double died = *slot.died_at;
    if (matched) {
        // A scan found the point empty within the last 20 s and after the death: the respawn happened
        // between that scan and now.
        const bool tight = slot.no_spawn_at && now - *slot.no_spawn_at <= 20.0 && *slot.no_spawn_at > died;
        const double delta = tight ? (*slot.no_spawn_at + now) / 2.0 - died : now - died;
        if (tight && (delta < 5.0 || delta > NO_CLOCK_MAX_WAIT)) {
            lines.push_back({fmt::format("sample rejected for slot {} ({}): delta {}s outside 5..{}s, d_tile {:.1f}",
                                         sid, quote_lit(name), whole(delta), whole(NO_CLOCK_MAX_WAIT), d_tile),
                             fmt::format("respawn.reject.{}.{}", region, sid), 60.0});
        } else if (tight) {
            if (slot.samples.size() >= static_cast<std::size_t>(MIN_SAMPLES)) {
                const double med = detail::upper_median(slot.samples);
                const double err = delta - med;
                Telemetry& tm = state().tm;
                ++tm.confirmed;
                if (tm.errors.size() < 200) tm.errors.push_back(err);
                ++version;
                lines.push_back({fmt::format("PREDICTION CHECK: {} slot {} respawned after {}s \u2014 predicted {}s, "
                                             "error {}s ({} samples)",
                                             quote_lit(name), sid, whole(delta), whole(med), signed_whole(err),
                                             slot.samples.size())});
                push_capped(slot.samples, delta);
            } else {
                push_capped(slot.samples, delta);
                ++version;
                lines.push_back({fmt::format("{} respawned after {}s at ({},{}) \u2014 {} sample(s), clock needs {}",
                                             quote_lit(name), whole(delta), whole(tx), whole(ty), slot.samples.size(),
                                             MIN_SAMPLES),
                                 fmt::format("respawn.sample.{}.{}", region, sid), 30.0});
            }
        } else if (now - died >= 5.0 && now - died <= REKILL_HARVEST_MAX) {
            // Without a bracket the monster may have been back long before anybody looked.
            push_capped(slot.rekill, now - died);
        }
    } else if (same_species) {
        const double gap = now - died;
        if (gap >= 5.0 && gap <= REKILL_HARVEST_MAX) {
            push_capped(slot.rekill, gap);
            lines.push_back({fmt::format("{} slot {} reappeared {}s after death but {} tiles off the spawn estimate "
                                         "\u2014 harvested as a bound, tile NOT snapped",
                                         quote_lit(name), sid, whole(gap), whole(d_tile)),
                             fmt::format("respawn.wander.{}.{}", region, sid), 60.0});
        }
    }
    slot.died_at.reset();
    slot.vanished = false;
    slot.no_spawn_at.reset();
    if (matched) {
        slot.tile_x = 0.5 * slot.tile_x + 0.5 * tx;
        slot.tile_y = 0.5 * slot.tile_y + 0.5 * ty;
    }
}

template <class Entry, class IdOf>
void observe_entries(std::span<const Entry> mobs, IdOf id_of, double px, double py, double pi, double pj,
                     double scale, std::string_view region_in) {
    const std::string region = detail::canon_region(region_in);
    if (region.empty() || !(scale > 0.0)) return;
    const double now = clock::monotonic();
    Lines lines;
    {
        std::lock_guard g(state().lock);
        load_locked(region, lines);
        Region& r = region_locked(region);
        auto rename = [&r](SpawnSlot& slot, std::string_view name) {
            if (slot.name == name) return;
            slot.name = std::string(name);
            ++r.version;
        };
        std::vector<unsigned char> seen(r.slots.size(), 0);  // by position in the store
        std::string held;

        // Sighting pass.
        for (const Entry& e : mobs) {
            const std::optional<long long> id = id_of(e);
            if (!id || *id >= 0) continue;
            const std::string_view name = trimmed(e.name, held);
            if (name.empty()) continue;
            const double tx = px + (static_cast<double>(e.wx) - pi) / scale;
            const double ty = py + (static_cast<double>(e.wy) - pj) / scale;
            if (!tile_coord_ok(tx) || !tile_coord_ok(ty)) continue;  // no map has it: answers round tiles to ints
            r.changed = true;
            auto at = r.index.find(*id);
            if (at == r.index.end()) {
                SpawnSlot fresh;
                fresh.name = std::string(name);
                fresh.tile_x = tx;
                fresh.tile_y = ty;
                fresh.seen_count = 1;
                fresh.last_seen = now;
                r.add(*id, std::move(fresh));
                seen.push_back(1);
                continue;
            }
            seen[at->second] = 1;
            SpawnSlot* slot = &r.slots[at->second].second;
            if (!slot->died_at) {
                slot->tile_x = 0.9 * slot->tile_x + 0.1 * tx;
                slot->tile_y = 0.9 * slot->tile_y + 0.1 * ty;
            } else if (!slot->vanished) {
                // Killed but the body is still listed: not a new sighting.
                rename(*slot, name);
                slot->last_seen = now;
                slot->absent = 0;
                continue;
            } else {
                respawned(region, *id, *slot, name, tx, ty, now, lines, r.version);
            }
            rename(*slot, name);
            slot->last_seen = now;
            slot->absent = 0;
            if (slot->seen_count < SEEN_COUNT_LIMIT) slot->seen_count += 1;
        }

        // Absence pass.
        for (std::size_t i = 0; i < r.slots.size(); ++i) {
            auto& [sid, slot] = r.slots[i];
            if (slot.last_seen <= 0.0 || seen[i]) continue;
            const double d = chebyshev(slot.tile_x, slot.tile_y, px, py);
            if (slot.died_at) {
                slot.vanished = true;
                if (d <= VISION_RELIABLE) slot.no_spawn_at = now;
                continue;
            }
            if (d > VISION_RELIABLE) {  // out of reliable vision a missing monster proves nothing
                slot.absent = 0;
                continue;
            }
            if (++slot.absent < ABSENT_SCANS) continue;
            slot.died_at = slot.last_seen;  // it died some time after it was last seen
            slot.absent = 0;
            slot.vanished = true;
            if (const auto clock = detail::clock_for(r.slots, slot)) {
                ++state().tm.predictions;
                lines.push_back({fmt::format("{} slot {} died at ({},{}) \u2014 PREDICTING respawn in ~{}s",
                                             quote_lit(slot.name), sid, whole(slot.tile_x), whole(slot.tile_y),
                                             whole(*clock)),
                                 fmt::format("respawn.pred.{}.{}", region, sid), 20.0});
            }
        }

        // Give-up pass: a death far older than any sensible period was never going to be seen back.
        for (auto& [sid, slot] : r.slots) {
            if (!slot.died_at) continue;
            const double clock = detail::clock_for(r.slots, slot).value_or(NO_CLOCK_MAX_WAIT);
            if (now - *slot.died_at > std::max(120.0, 3.0 * clock)) {
                ++state().tm.unobserved;
                slot.died_at.reset();
                slot.vanished = false;
            }
        }

        save_locked(region, false, lines);
    }
    emit(lines);
    logger::log_every("respawn", detail::verdict_line(), "respawn.verdict", 300.0);
    logger::log_every("respawn", detail::census_line(region), "respawn.census." + region, 600.0);
}

}  // namespace

void observe(std::span<const wire::MobEntry> mobs, double px, double py, double pi, double pj, double scale,
             std::string_view region) {
    observe_entries(mobs, [](const wire::MobEntry& e) { return std::optional<long long>(e.id); }, px, py, pi, pj,
                    scale, region);
}

void observe(std::span<const Sighting> mobs, double px, double py, double pi, double pj, double scale,
             std::string_view region) {
    observe_entries(mobs, [](const Sighting& e) { return std::optional<long long>(e.id); }, px, py, pi, pj, scale,
                    region);
}

}  // namespace corvel::respawn
