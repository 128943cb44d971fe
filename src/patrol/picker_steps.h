#pragma once
// The steps of one picker pass that the pass file and the choice file share, and what the hunt
// reset and tests reach of the picker's own state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tiles.h"
#include "patrol/elite_species.h"
#include "patrol/vision_frame.h"
#include "wire/types.h"

namespace corvel::patrol {

// The choice among the candidates (`mobs`: every monster in view, with its straight distance):
// opens the ledger's approach for the preferred one, writes the summary line, and answers the first
// of the four best-scoring candidates whose tile validates, recorded as the last pick.
std::optional<TilePos> choose_hunt_target(const std::vector<HuntCandidate>& cands, const std::vector<HuntCandidate>& mobs,
                                          const Frame& f, double scale, const std::optional<TileRect>& bounds);

// The pet's HP in view: the first entity, among the monsters then the others, whose lower-cased
// name holds "belongs to <own>"; none when own is empty, no entity matches, or its HP is not positive.
std::optional<long long> pet_hp_in_view(const wire::EntitySnapshot& snap, std::string_view own);

// "density at (x,y): n mobs — 'a' x2, 'b' x1; nearest 7t".
std::string density_line(const std::vector<HuntCandidate>& mobs, const Frame& f);

// The hunt reset's share: no last pick (the last id stays).
void forget_last_pick();
// The time of the last re-attach try (0: never), for tests.
double hunt_reattach_time();
void set_hunt_reattach_time(double t);

}  // namespace corvel::patrol
