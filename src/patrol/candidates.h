#pragma once
// The monsters the hunt may take right now, as the walk hook and the camp mode see them (the
// picker's refusal rules plus the hazard rule, without the picker's side work), and whether the
// picker would accept one of them at all.
//
//   auto snap = patrol::snap_cached(0.6, false);
//   if (auto view = patrol::spin_candidates(*snap))          // keep snap alive while view is used
//       if (auto pick = patrol::spin_valid_candidate(*view)) cut_the_sweep(pick->tile);
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/tiles.h"
#include "patrol/elite_species.h"
#include "wire/types.h"

namespace corvel::patrol {

// The candidates with the position frame that places them. The records point into the snapshot.
struct SpinView {
    std::vector<HuntCandidate> cands;
    double pi = 0, pj = 0, px = 0, py = 0, scale = 0;
};

// None only when the position frame is unusable; an empty list is an answer.
// The picker's name filters: a name holding one of the ignored fragments (lower case), and the
// tracked boss (a boss watch that cannot answer keeps nobody out).
bool hunt_name_ignored(std::string_view name, const std::vector<std::string>& ignore);
bool hunt_boss_named(std::string_view name);

std::optional<SpinView> spin_candidates(const wire::EntitySnapshot& snap);

// The map whose spawn zones mark elite ground when candidates are tagged: the hunt's own region, else
// the map the caller works on (the picker's region, or the armed leg's). The picker and the walk hook
// both take it from here, so they never disagree on which monster is elite.
std::string elite_tag_region(std::string_view working_region);

struct SpinPick {
    HuntCandidate c;
    double d = 0;
    TilePos tile;  // what target-tile validation gave
};
// The best-scored candidate whose tile validates inside the armed leg's bounds; none under the
// lone-monster cap on proven kill ground, or when no tile validates.
std::optional<SpinPick> spin_valid_candidate(const SpinView& view);

// The lone-monster cap: one candidate farther than `hunt_lone_cap` tiles on a region whose heat map
// holds at least 30 kills is refused (the patrol relocates to its hot ground instead).
bool lone_capped(const std::vector<HuntCandidate>& cands, std::string_view region);

}  // namespace corvel::patrol

// The picker's and the spin's shared words for a candidate in their log lines.
namespace corvel::patrol::candidate_text {

inline std::string whole(double v) { return std::to_string(static_cast<long long>(text::round_half_even(v))); }
inline long long id_of(const HuntCandidate& c) { return c.mob ? c.mob->id : c.other->id; }

}  // namespace corvel::patrol::candidate_text
