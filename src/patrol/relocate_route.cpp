// The drought relocation route: the call's frame, its clean-up, the order of the sources, and the
// process-wide drought count.
#include "patrol/relocate_route.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/quiet.h"
#include "base/state_resets.h"
#include "logger/logger.h"
#include "navigation/position.h"
#include "navigation/wall_queries.h"
#include "patrol/hazard_zones.h"
#include "patrol/hunt_ledger.h"
#include "patrol/relocate_route_frame.h"
#include "patrol/state.h"
#include "patrol/sweep.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::patrol {

namespace relocate {

namespace {

struct RelocateRouteState {
    // Read by the hot circuit to skip heat every 4th drought; it runs on across runs on purpose.
    std::atomic<long long> droughts{0};
    std::mutex hot_mu;  // only for one look-up or store below
    std::map<std::pair<int, int>, double> hot_visited;  // bucket -> when it was last stamped
};

RelocateRouteState& relocate_route_state() {
    static RelocateRouteState& s = *new RelocateRouteState;  // never destroyed: a patrol thread may still build a route at exit
    return s;
}

}  // namespace

long long chebyshev(TilePos a, TilePos b) {
    return std::max(std::llabs(static_cast<long long>(a.x) - b.x), std::llabs(static_cast<long long>(a.y) - b.y));
}

bool Box::holds(long long x, long long y, int margin) const {
    return x0 - static_cast<long long>(margin) <= x && x <= x1 + static_cast<long long>(margin) &&
           y0 - static_cast<long long>(margin) <= y && y <= y1 + static_cast<long long>(margin);
}

TilePos Box::middle() const {
    auto floor_half = [](long long v) { return static_cast<int>(v >= 0 ? v / 2 : -((-v + 1) / 2)); };
    return {floor_half(static_cast<long long>(x0) + x1), floor_half(static_cast<long long>(y0) + y1)};
}

bool Frame::is_free(TilePos p) const {
    if (navigation::is_wall(p.x, p.y)) return false;
    return std::none_of(hazards_.begin(), hazards_.end(), [&](const TileRect& z) { return z.contains(p.x, p.y); });
}

std::optional<TilePos> Frame::nudge(TilePos p, int radius) const {
    if (is_free(p)) return p;
    for (int r = 1; r <= radius; ++r) {
        for (int dx = -r; dx <= r; ++dx) {
            if (is_free({p.x + dx, p.y - r})) return TilePos{p.x + dx, p.y - r};
            if (is_free({p.x + dx, p.y + r})) return TilePos{p.x + dx, p.y + r};
        }
        for (int dy = -r + 1; dy <= r - 1; ++dy) {
            if (is_free({p.x - r, p.y + dy})) return TilePos{p.x - r, p.y + dy};
            if (is_free({p.x + r, p.y + dy})) return TilePos{p.x + r, p.y + dy};
        }
    }
    return std::nullopt;
}

Tiles Frame::finish(const Tiles& anchors, const TileSet* keep) const {
    Tiles chain;
    chain.reserve(anchors.size() + 1);
    chain.push_back(cur_);
    chain.insert(chain.end(), anchors.begin(), anchors.end());
    Tiles out;
    for (const TilePos p : densify_legs(chain, RELOCATE_HOP)) {
        std::optional<TilePos> q = nudge(p);
        if (!q || is_exit(*q)) {
            // A hand-pinned tile is the script's word: walk it even where nothing better was found.
            if (keep && keep->count(p)) q = p;
            else continue;
        }
        if (out.empty() || !(out.back() == *q)) out.push_back(*q);
    }
    // The patrol would only turn on the spot for a first hop on or beside the character.
    if (!out.empty() && chebyshev(out.front(), cur_) <= 1) out.erase(out.begin());
    return out;
}

Tiles rotate_to_nearest(const Tiles& anchors, TilePos cur) {
    if (anchors.empty()) return {};
    std::size_t best = 0;
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        if (chebyshev(anchors[i], cur) < chebyshev(anchors[best], cur)) best = i;
    }
    Tiles out(anchors.begin() + static_cast<std::ptrdiff_t>(best), anchors.end());
    out.insert(out.end(), anchors.begin(), anchors.begin() + static_cast<std::ptrdiff_t>(best));
    return out;
}

Tiles pinned_loop(const Frame& f, const Tiles& prefix, const Tiles& pinned) {
    const Tiles loop = rotate_to_nearest(pinned, f.cur());
    const TileSet keep(loop.begin(), loop.end());
    Tiles anchors = prefix;
    anchors.insert(anchors.end(), loop.begin(), loop.end());
    Tiles route = f.finish(anchors, &keep);
    return route.empty() ? loop : route;
}

long long note_drought() { return relocate_route_state().droughts.fetch_add(1) + 1; }
long long drought_count() { return relocate_route_state().droughts.load(); }

std::optional<double> hot_stamp(Bucket b) {
    RelocateRouteState& s = relocate_route_state();
    std::lock_guard g(s.hot_mu);
    auto it = s.hot_visited.find({b.bx, b.by});
    if (it == s.hot_visited.end()) return std::nullopt;
    return it->second;
}

void stamp_hot(Bucket b, double now) {
    RelocateRouteState& s = relocate_route_state();
    std::lock_guard g(s.hot_mu);
    s.hot_visited[{b.bx, b.by}] = now;
}

namespace detail {
void reset_relocate_for_tests() {
    RelocateRouteState& s = relocate_route_state();
    s.droughts.store(0);
    std::lock_guard g(s.hot_mu);
    s.hot_visited.clear();
}
}  // namespace detail

}  // namespace relocate

ExitsSource recorder_exits() {
    return [](const std::string& region) {
        const wall_recorder::FrozenTiles tiles = wall_recorder::exits_for(region);
        return tiles ? std::vector<TilePos>(tiles->begin(), tiles->end()) : std::vector<TilePos>{};
    };
}

std::vector<TilePos> relocate_route(std::string_view region, TilePos cur, int x0, int x1, int y0, int y1, int step,
                                    const ExitsSource& wr, const std::optional<std::vector<TilePos>>& pinned) {
    using namespace relocate;
    TileSet exits;
    if (wr) {
        try {
            for (const TilePos& t : wr(std::string(region))) exits.insert(t);
        } catch (const std::exception&) {
            quiet_error_here("patrol", "learned exits for a relocation route");
            exits.clear();  // the route is then planned without the exit rule
        }
    }
    const long long drought = note_drought();
    quietly("hunt", "hunt ledger line", [] {
        const std::string line = hunt_ledger_line();
        if (!line.empty()) logger::log_every("hunt", line, "hunt.ledger", 300.0);
    });

    // The zones armed for the map the character walks, which the route is laid on.
    std::vector<TileRect> hazards;
    try {
        hazards = hazard_rects(navigation::current_map());
    } catch (const std::exception&) {
        quiet_error_here("patrol", "armed hazard zones for a relocation route");
    }
    const relocate::Frame f(cur, std::move(exits), std::move(hazards));
    const Box box{x0, x1, y0, y1};
    const Tiles prefix = route_prefix(f, region, box);
    if (pinned && !pinned->empty()) return pinned_loop(f, prefix, *pinned);
    if (auto route = spawn_home_route(f, region, box, prefix)) return *route;
    if (auto route = hot_circuit_route(f, region, box, prefix, drought)) return *route;
    if (auto route = discovery_route(f, region, box, prefix)) return *route;
    return serpentine_route(f, region, box, step, prefix);
}

CORVEL_STATE_RESETS("patrol", nullptr, relocate::detail::reset_relocate_for_tests)

}  // namespace corvel::patrol
