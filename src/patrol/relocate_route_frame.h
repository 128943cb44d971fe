#pragma once
// The inside of one relocation route (patrol::relocate_route): the call's frame (the character's tile
// and the map's learned exits) with its two clean-up steps, and the sources the route is drawn from,
// tried in this order after the route prefix of due spawn points and elite lead points:
//
//   pinned loop -> spawn-ground homing -> hot-bucket circuit -> discovery circuit -> serpentine sweep
//
// A source answers a finished route or none (the next source is tried); the serpentine always
// answers. Distances are Chebyshev (the larger of the x and y differences). Only the patrol loop's
// thread builds routes.
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/tiles.h"
#include "patrol/hot_buckets.h"

namespace corvel::patrol::relocate {

using Tiles = std::vector<TilePos>;
using TileSet = std::unordered_set<TilePos, TilePosHash>;

// How far _nudge looks for a free tile around a walled one.
inline constexpr int NUDGE_RADIUS = 4;

long long chebyshev(TilePos a, TilePos b);

// The patrol's search box, inclusive bounds.
struct Box {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    // Inside the box widened by `margin` tiles on every side.
    bool holds(long long x, long long y, int margin) const;
    bool holds(TilePos p, int margin) const { return holds(p.x, p.y, margin); }
    // ((x0 + x1) // 2, (y0 + y1) // 2), floor division.
    TilePos middle() const;
};

class Frame {
public:
    // `hazards`: the armed hazard zones of the map; a waypoint is kept out of them as off a wall, since
    // a leg walked to a tile inside one walks the character into it.
    Frame(TilePos cur, TileSet exits, std::vector<TileRect> hazards = {})
        : cur_(cur), exits_(std::move(exits)), hazards_(std::move(hazards)) {}

    TilePos cur() const { return cur_; }
    bool is_exit(TilePos p) const { return exits_.count(p) != 0; }
    // Neither a wall nor inside an armed hazard zone.
    bool is_free(TilePos p) const;

    // The nearest free tile to `p`, ring by ring out to `radius`; none when the whole square is
    // walled or armed. Within a ring: the top and bottom rows pairwise from the left, then the
    // left and right columns pairwise from the top.
    std::optional<TilePos> nudge(TilePos p, int radius = NUDGE_RADIUS) const;

    // `cur` and the anchors, chopped into hops of at most RELOCATE_HOP, each hop nudged off walls and
    // out of armed zones; hops that end on an exit or find no free tile are dropped (a tile in `keep`
    // stays where it is instead), consecutive repeats merge, and a first hop within 1 tile of `cur`
    // goes. May be empty.
    Tiles finish(const Tiles& anchors, const TileSet* keep = nullptr) const;

private:
    TilePos cur_;
    TileSet exits_;
    std::vector<TileRect> hazards_;
};

// The anchors rotated to start at the one nearest `cur` (the first of equal distances), then the
// ones after it, then the ones before it.
Tiles rotate_to_nearest(const Tiles& anchors, TilePos cur);

// ---- The sources ----------------------------------------------------------------------------------

// Due spawn points (with `respawn_prediction` on) that lie in the box (2 tiles of slack) and more than
// 1 tile away, then the elite lead points not already among them. Never throws for a source's fault.
Tiles route_prefix(const Frame& f, std::string_view region, const Box& box);
// The pinned points as a loop from the nearest one; never empty.
Tiles pinned_loop(const Frame& f, const Tiles& prefix, const Tiles& pinned);
// The prefix, the spawn ground's middle and a ring of four points 6 tiles around it, when the middle
// lies in the box and the whole ground within 0.9 of the vision radius of it.
std::optional<Tiles> spawn_home_route(const Frame& f, std::string_view region, const Box& box, const Tiles& prefix);
// A circuit over the hottest kill buckets in the box, skipped every 4th drought.
std::optional<Tiles> hot_circuit_route(const Frame& f, std::string_view region, const Box& box, const Tiles& prefix,
                                       long long drought);
// A circuit over the declared spawn zones, elite ground first.
std::optional<Tiles> discovery_route(const Frame& f, std::string_view region, const Box& box, const Tiles& prefix);
// The box's sweep from its waypoint nearest `cur`, narrowed to spawn ground when enough lies there;
// never empty (the box's middle at worst).
Tiles serpentine_route(const Frame& f, std::string_view region, const Box& box, int step, const Tiles& prefix);

// ---- Process-wide memory (never reset by a run) ----------------------------------------------------

// Raises the drought count by one and answers the new count.
long long note_drought();
long long drought_count();
// When the bucket last held one of the first two anchors of a hot circuit, on any map.
std::optional<double> hot_stamp(Bucket b);
void stamp_hot(Bucket b, double now);

namespace detail {
// A fresh process: no drought yet, no bucket stamped.
void reset_relocate_for_tests();
}  // namespace detail

}  // namespace corvel::patrol::relocate
