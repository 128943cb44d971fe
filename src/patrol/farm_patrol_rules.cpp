#include "patrol/farm_patrol_rules.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "patrol/state.h"

namespace corvel::patrol {

long long floor_half(long long sum) { return sum >= 0 ? sum / 2 : -((-sum + 1) / 2); }

SeededBox seed_patrol_box(const std::optional<TileRect>& seed, TilePos here, const std::optional<TileRect>& bounds) {
    SeededBox out;
    out.box = seed ? *seed : TileRect{here.x, here.x, here.y, here.y};
    if (!bounds) return out;
    const TileRect& b = *bounds;
    TileRect& p = out.box;
    out.huntbox = TileRect{std::min(p.x0, b.x0), std::max(p.x1, b.x1), std::min(p.y0, b.y0), std::max(p.y1, b.y1)};
    p = TileRect{std::max(p.x0, b.x0), std::min(p.x1, b.x1), std::max(p.y0, b.y0), std::min(p.y1, b.y1)};
    // A line of overlap is no farm: the script's bounds are the better guess of where to farm.
    if (p.x1 <= p.x0 || p.y1 <= p.y0) p = b;
    return out;
}

TileRect widen_narrow_box(const TileRect& box, TilePos here, long long step, const std::optional<TileRect>& limit) {
    if (step < 1) return box;
    auto widen = [&](int lo, int hi, int at, int lim_lo, int lim_hi, bool limited) {
        if (static_cast<long long>(hi) - lo >= step) return std::pair{lo, hi};
        long long a = std::min<long long>(lo, at - floor_half(step));
        long long b = std::max<long long>(hi, a + step);
        if (limited) {
            a = std::max<long long>(a, lim_lo);
            b = std::min<long long>(b, lim_hi);
            if (b < a) return std::pair{lo, hi};  // the character stands outside the known extent
        }
        return std::pair{static_cast<int>(a), static_cast<int>(b)};
    };
    const auto [x0, x1] = widen(box.x0, box.x1, here.x, limit ? limit->x0 : 0, limit ? limit->x1 : 0, limit.has_value());
    const auto [y0, y1] = widen(box.y0, box.y1, here.y, limit ? limit->y0 : 0, limit ? limit->y1 : 0, limit.has_value());
    return TileRect{x0, x1, y0, y1};
}

TileRect route_rect(const TileRect& box, long long inset) {
    long long x0 = box.x0 + inset, x1 = box.x1 - inset, y0 = box.y0 + inset, y1 = box.y1 - inset;
    if (x1 < x0) x0 = x1 = floor_half(static_cast<long long>(box.x0) + box.x1);
    if (y1 < y0) y0 = y1 = floor_half(static_cast<long long>(box.y0) + box.y1);
    return TileRect{static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1)};
}

double loop_floor_wait(double now, double last_loop_t) {
    const double spent = now - last_loop_t;
    return spent < LOOP_FLOOR_SEC ? LOOP_FLOOR_SEC - spent : 0.0;
}

bool on_farm_map_named(std::string_view reg_l, std::string_view map_name) {
    return text::lower(map_name).find(reg_l) != std::string::npos;
}

std::optional<std::string> farm_map_matches_nothing(std::string_view region, const std::vector<std::string>& maps) {
    const std::string reg_l = text::lower(text::strip(region));
    if (reg_l.empty() || maps.empty()) return std::nullopt;
    for (const std::string& m : maps)
        if (on_farm_map_named(reg_l, m)) return std::nullopt;
    return "The farm map " + std::string(text::strip(region)) +
           " matches no map I know. Check the farm_map setting; the patrol walks anyway.";
}

bool progress_seen(ProgressAnchor& anchor, double kill_time, TilePos pos, long long move_min) {
    bool seen = false;
    if (kill_time != anchor.last_kill) {
        anchor.last_kill = kill_time;
        seen = true;
    }
    if (!anchor.last_pos) {
        anchor.last_pos = pos;
        return seen;
    }
    const long long moved = std::max(std::llabs(static_cast<long long>(pos.x) - anchor.last_pos->x),
                                     std::llabs(static_cast<long long>(pos.y) - anchor.last_pos->y));
    if (moved > move_min) {
        anchor.last_pos = pos;
        seen = true;
    }
    return seen;
}

std::string minutes_text(const Minutes& m) {
    if (m.integral) return std::to_string(static_cast<long long>(m.value));
    return text::repr_float(m.value);
}

std::string off_map_stop_text(const std::string& minutes) {
    return "Off the map with no progress for " + minutes + " minutes -- stopping bot.";
}

std::string idle_stop_text(const std::string& minutes) {
    return "No kills or movement for " + minutes + " minutes -- stopping bot.";
}

}  // namespace corvel::patrol
