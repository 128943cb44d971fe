#include "patrol/hazard_zones.h"

#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

#include "base/errors.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "combat/flags.h"
#include "logger/logger.h"
#include "patrol/hazard_poller.h"
#include "patrol/patrol.h"
#include "patrol/state.h"

namespace corvel::patrol {

namespace {

using internal::state;
using internal::TileRects;

// Arming and the run's reset replace the list; a reader only loads it. The writers take this so an
// append never loses a reset that ran beside it (or the other way round).
std::mutex& zone_writer_mu() {
    static std::mutex& m = *new std::mutex;
    return m;
}

int in_tile_range(long double v) {
    if (v < static_cast<long double>(std::numeric_limits<int>::min()) ||
        v > static_cast<long double>(std::numeric_limits<int>::max()))
        throw Error("OverflowError", "hazard zone value out of range: " + std::to_string(static_cast<long long>(v)));
    return static_cast<int>(v);
}

void log_quietly(const std::string& line) {
    try {
        logger::log("hazard", line);
    } catch (const std::exception&) {  // the arming and the monster test go on without their line
    }
}

void publish_locked(std::shared_ptr<const TileRects> zones) {
    auto& s = state();
    auto kept = std::make_unique<const internal::State::PublishedZones>(
        internal::State::PublishedZones{zones, ZoneLanes(*zones)});
    s.hazard_zones_now.store(kept.get(), std::memory_order_release);
    s.hazard_zones_kept.push_back(std::move(kept));
    s.hazard_zones.store(std::move(zones));
}

}  // namespace

void publish_zones(std::shared_ptr<const std::vector<TileRect>> zones) {
    std::lock_guard g(zone_writer_mu());
    publish_locked(std::move(zones));
}

const std::vector<TileRect>& armed_zones_now() {
    static const TileRects& none = *new TileRects;
    const auto* z = state().hazard_zones_now.load(std::memory_order_acquire);
    return z ? *z->list : none;
}

bool in_any_zone_now(int x, int y) {
    const auto* z = state().hazard_zones_now.load(std::memory_order_acquire);
    return z && z->lanes.any_contains(x, y);
}

int zone_int(const ZoneValue& v) {
    if (const auto* i = std::get_if<long long>(&v)) return in_tile_range(static_cast<long double>(*i));
    if (const auto* d = std::get_if<double>(&v)) {
        if (std::isnan(*d)) throw ValueError("cannot convert float NaN to integer");
        if (std::isinf(*d)) throw Error("OverflowError", "cannot convert float infinity to integer");
        return in_tile_range(std::trunc(static_cast<long double>(*d)));
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        const auto n = text::parse_int(*s);
        if (!n) throw ValueError("invalid literal for int() with base 10: " + text::repr(*s));
        return in_tile_range(static_cast<long double>(*n));
    }
    const auto& bad = std::get<UnreadableValue>(v);
    throw Error(bad.kind, bad.message);
}

std::string rect_text(const TileRect& r) {
    return "(" + std::to_string(r.x0) + ", " + std::to_string(r.x1) + ", " + std::to_string(r.y0) + ", " +
           std::to_string(r.y1) + ")";
}

std::string armed_line(const std::vector<TileRect>& zones, int clearance, const std::optional<std::string>& region) {
    std::string list;
    for (const auto& z : zones) list += (list.empty() ? "" : ", ") + rect_text(z);
    return "escape armed: zones=[" + list + "] clearance=" + std::to_string(clearance) +
           " region=" + (region ? text::repr(*region) : std::string("None"));
}

void enable_hazard_escape(const std::vector<ZoneArg>& zones, double interval, const ZoneValue& clearance,
                          const std::optional<std::string>& region) {
    auto& s = state();
    for (const auto& z : zones) {
        if (z.unreadable) throw Error(z.unreadable->kind, z.unreadable->message);
        // Every consumer takes a zone apart into four values: refuse any other shape here, where the
        // script can see why, rather than in the picker in the middle of a farm.
        if (z.values.size() != 4)
            throw ValueError("a hazard zone is four values (x0, x1, y0, y1), not " + std::to_string(z.values.size()));
        const TileRect r{zone_int(z.values[0]), zone_int(z.values[1]), zone_int(z.values[2]), zone_int(z.values[3])};
        std::lock_guard g(zone_writer_mu());
        auto next = std::make_shared<TileRects>(*s.hazard_zones.load());
        next->push_back(r);
        publish_locked(std::move(next));
    }
    const int c = zone_int(clearance);
    if (c > s.hazard_clearance.load()) s.hazard_clearance.store(c);
    if (region && !region->empty()) {
        std::lock_guard g(s.hazard_region_mu);
        s.hazard_region = *region;
        s.hazard_region_lower.store(std::make_shared<const std::string>(text::lower(*region)));
    }
    const auto armed = armed_zones();
    log_quietly(armed_line(*armed, s.hazard_clearance.load(), hazard_region()));
    if (armed->empty()) return;

    // A poller that ended on the run's exit leaves the flag set: what counts is whether the one
    // started last still runs.
    if (s.hazard_running.load()) {
        const auto last = hazard_thread();
        if (last && last->is_alive()) return;
    }
    s.hazard_running.store(true);
    const long long gen = s.hazard_poller_gen.fetch_add(1) + 1;
    auto poller = threads::start_daemon("corvel-hazard", [interval, gen] { hazard_loop_hook()(interval, gen); });
    std::lock_guard g(s.hazard_thread_mu);
    s.hazard_thread = std::move(poller);
}

void disable_hazard_escape() { state().hazard_running.store(false); }

void reset_hazard_zones() {
    auto& s = state();
    {
        std::lock_guard g(zone_writer_mu());
        publish_locked(std::make_shared<const TileRects>());
    }
    s.hazard_clearance.store(0);
    {
        std::lock_guard g(s.hazard_region_mu);
        s.hazard_region.reset();
        s.hazard_region_lower.store(nullptr);
    }
    // The attack switch outlives the run: a run that ended standing in a hazard must not leave the
    // next one unable to fight.
    if (s.hazard_combat_suppressed.exchange(false)) combat::enable_attack();
}

std::vector<TileRect> hazard_rects(const std::optional<std::string>& region) {
    const auto armed_for = hazard_region();
    if (region && !region->empty() && armed_for &&
        text::lower(text::strip(*region)) != text::lower(text::strip(*armed_for)))
        return {};
    return *armed_zones();
}

std::optional<TileRect> hazard_of(long long x, long long y) {
    const auto zones = armed_zones();
    for (const auto& z : *zones)
        if (z.contains(x, y)) return z;
    return std::nullopt;
}

bool mob_in_hazard_at(std::optional<double> wx, std::optional<double> wy, double pi, double pj, double px, double py, std::optional<double> scale,
                      int pad) {
    const auto zones = armed_zones();
    if (zones->empty()) return false;
    if (!scale || *scale == 0.0) {
        if (!state().hazard_scale_warned.exchange(true))
            log_quietly("cannot place mobs on the map (no scale) \u2014 the in-hazard target filter is not running");
        return false;
    }
    if (!wx || !wy) return false;
    const double mx = text::round_half_even(px + (*wx - pi) / *scale);
    const double my = text::round_half_even(py + (*wy - pj) / *scale);
    if (!std::isfinite(mx) || !std::isfinite(my)) return false;
    for (const auto& z : *zones)
        if (z.x0 - pad <= mx && mx <= z.x1 + pad && z.y0 - pad <= my && my <= z.y1 + pad) return true;
    return false;
}

bool mob_in_hazard(long long wx, long long wy, double pi, double pj, double px, double py, std::optional<double> scale,
                   int pad) {
    return mob_in_hazard_at(static_cast<double>(wx), static_cast<double>(wy), pi, pj, px, py, scale, pad);
}

std::shared_ptr<const std::vector<TileRect>> armed_zones() { return state().hazard_zones.load(); }
int hazard_clearance() { return state().hazard_clearance.load(); }
std::optional<std::string> hazard_region() {
    auto& s = state();
    std::lock_guard g(s.hazard_region_mu);
    return s.hazard_region;
}
bool hazard_running() { return state().hazard_running.load(); }
std::shared_ptr<threads::Thread> hazard_thread() {
    auto& s = state();
    std::lock_guard g(s.hazard_thread_mu);
    return s.hazard_thread;
}
bool hazard_combat_suppressed() { return state().hazard_combat_suppressed.load(); }
void set_hazard_combat_suppressed(bool on) { state().hazard_combat_suppressed.store(on); }
bool hazard_scale_warned() { return state().hazard_scale_warned.load(); }

CORVEL_STATE_RESETS("patrol", reset_hazard_zones, nullptr)

}  // namespace corvel::patrol
