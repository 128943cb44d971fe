#pragma once
// What a hunt candidate costs to walk to: tile steps around walls, read off one flood from the
// character's tile, so a whole scan is priced by one search instead of one path per candidate.
//
//   auto walk = patrol::walk_cost_fn(px, py, pi, pj, scale, cands);   // none: use straight distances
//   double travel = walk ? (*walk)(c, *c.d) : *c.d;
#include <optional>
#include <unordered_map>
#include <vector>

#include "patrol/elite_species.h"  // HuntCandidate

namespace corvel::patrol {

// The radius of the flood for a list whose farthest straight distance is `far` tiles.
int walk_cost_radius(double far);

// The prices of one candidate list. A record is known by its address in the snapshot, so a record
// that was not in the list has no price.
class WalkCost {
public:
    // Steps to the record; without a price: the straight distance when nothing of the list could be
    // priced, else four times the radius (walled in or beyond the flood).
    double operator()(const HuntCandidate& c, double straight) const;
    int radius() const { return radius_; }

private:
    friend std::optional<WalkCost> walk_cost_fn(double, double, double, double, double, const std::vector<HuntCandidate>&);
    std::unordered_map<const void*, double> costs_;
    bool any_reachable_ = false;
    double unreachable_price_ = 0.0;
    int radius_ = 0;
};

// The record a candidate stands for (its identity for the prices and the pack count).
inline const void* record_of(const HuntCandidate& c) {
    return c.mob ? static_cast<const void*>(c.mob) : static_cast<const void*>(c.other);
}

// px, py: the character's tile (fraction dropped); pi, pj: its world position. None when
// `hunt_walk_distance` is off, no walls are loaded, the flood is empty or anything fails.
std::optional<WalkCost> walk_cost_fn(double px, double py, double pi, double pj, double scale,
                                     const std::vector<HuntCandidate>& cands);

}  // namespace corvel::patrol
