#pragma once
// The hunt's ranking keys, lower is better: travel (walking cost, else straight distance), less a
// credit for the pack around the candidate, less the priority-species and elite bonuses.
//
//   PickerScore score(cands, scale, walk ? &*walk : nullptr, priority_list(), priority_bonus());
//   auto best = std::min_element(..., by score);          // ties: the first in list order
//   SpinScore spin(cands, scale, walk ? &*walk : nullptr);  // the walk hook and the acceptance test
//
// A key is built over one list and used only on that list's items: the pack and the train are
// counted over it. Nothing is cached between calls but what the key was built with; the other
// settings are read on every call, so a change takes effect at once.
#include <string>
#include <string_view>
#include <vector>

#include "patrol/elite_species.h"
#include "patrol/walk_cost.h"

namespace corvel::patrol {

inline constexpr double PACK_BOX_TILES = 20.0;
inline constexpr double PACK_TILES_PER_CREDIT = 6.0;
inline constexpr double TRAIN_TILES = 10.0;
inline constexpr double DEFAULT_WALK_SPEED = 4.4;

// `hunt_priority_mobs` trimmed and lower-cased, empty entries dropped; `hunt_priority_bonus`.
std::vector<std::string> priority_list();
double priority_bonus();
// Some entry occurs in the lower-cased name (also inside a longer word).
bool priority_match(std::string_view name, const std::vector<std::string>& prio);
// `hunt_cluster_credit`, never below 0: a negative credit would turn the pack into a penalty and can
// bring the ratio score's divisor to zero.
double cluster_credit();

// Other records of the list within the pack box of c (both axes, inclusive); never c itself.
int pack_count(const std::vector<HuntCandidate>& cands, const HuntCandidate& c, double scale);

// Walking cost when there is one, else the straight distance.
double travel_of(const WalkCost* walk, const HuntCandidate& c);
// The picker's true distance: the walking cost, or the straight distance when there is none or it fails.
double true_d(const WalkCost* walk, const HuntCandidate& c);

class PickerScore {
public:
    PickerScore(const std::vector<HuntCandidate>& cands, double scale, const WalkCost* walk,
                std::vector<std::string> prio, double prio_bonus)
        : cands_(cands), scale_(scale), walk_(walk), prio_(std::move(prio)), prio_bonus_(prio_bonus) {}
    double operator()(const HuntCandidate& c) const;

private:
    const std::vector<HuntCandidate>& cands_;
    double scale_;
    const WalkCost* walk_;
    std::vector<std::string> prio_;
    double prio_bonus_;
};

// The walk hook's key: the pack credit fades with the monsters already within 10 tiles, and in the
// default "ratio" mode it ranks by seconds per expected kill.
class SpinScore {
public:
    SpinScore(const std::vector<HuntCandidate>& cands, double scale, const WalkCost* walk);
    double operator()(const HuntCandidate& c) const;

private:
    const std::vector<HuntCandidate>& cands_;
    double scale_;
    const WalkCost* walk_;
    std::vector<std::string> prio_;
    double prio_bonus_;
    long long cap_t_;
};

// The index of the lowest key, the first on ties; -1 for an empty list.
template <class Key>
int argmin(const std::vector<HuntCandidate>& cands, const Key& key) {
    int best = -1;
    double bs = 0.0;
    for (int i = 0; i < static_cast<int>(cands.size()); ++i) {
        const double s = key(cands[i]);
        if (best < 0 || s < bs) best = i, bs = s;
    }
    return best;
}

}  // namespace corvel::patrol
