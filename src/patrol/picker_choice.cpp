// The last step of a picker pass: from the candidate list to the answered tile.
#include <algorithm>
#include <mutex>

#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/hunt_ledger.h"
#include "patrol/picker.h"
#include "patrol/picker_steps.h"
#include "patrol/scoring.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_kill_times.h"
#include "patrol/vision_tiles.h"
#include "patrol/walk_cost.h"
#include "patrol/candidates.h"

namespace corvel::patrol {

namespace {

using candidate_text::id_of;

using candidate_text::whole;

struct PickerChoiceState {
    std::mutex mu;  // leaf: the patrol writes, the binding and tests read
    std::optional<long long> last_id;
    std::optional<HuntPick> last_pick;
};

PickerChoiceState& picker_choice_state() {
    static PickerChoiceState& s = *new PickerChoiceState;
    return s;
}

double dist(const HuntCandidate& c) { return c.d.value_or(0.0); }

// The preferred candidate, or -1: nearest-first by walking distance with a tie band, else the clear
// radius, else those already within reach, else the best score of all.
int preferred(const std::vector<HuntCandidate>& cands, const WalkCost* walk, const PickerScore& score) {
    const double grab = grab_radius();
    const double clear = config::get_float("hunt_clear_within", 10.0);
    std::vector<HuntCandidate> reach, on_us;
    std::vector<int> reach_i, on_us_i;
    const bool nearest_first = config::get_bool("hunt_nearest_first", true);
    for (int i = 0; i < static_cast<int>(cands.size()); ++i) {
        if (nearest_first || (clear > 0 && dist(cands[i]) <= clear)) reach.push_back(cands[i]), reach_i.push_back(i);
        if (grab > 0 && dist(cands[i]) <= grab) on_us.push_back(cands[i]), on_us_i.push_back(i);
    }
    if (!reach.empty()) {
        const double tie = config::get_float("hunt_tie_tiles", 5.0);
        double dmin = true_d(walk, reach[0]);
        for (const auto& c : reach) dmin = std::min(dmin, true_d(walk, c));
        std::vector<HuntCandidate> tied;
        std::vector<int> tied_i;
        for (std::size_t k = 0; k < reach.size(); ++k)
            if (true_d(walk, reach[k]) <= dmin + std::max(0.0, tie)) tied.push_back(reach[k]), tied_i.push_back(reach_i[k]);
        const int best = tied_i[argmin(tied, score)];
        const HuntCandidate& b = cands[best];
        try {
            note_hunt_start(id_of(b), true_d(walk, b));
        } catch (const std::exception&) {
            quiet_error_here("hunt", "open the hunt approach");
        }
        if (reach.size() > 1)
            logger::log_every("hunt",
                              "nearest-first: " + text::repr(b.name()) + " at " + whole(dmin) + "t walking (" +
                                  std::to_string(tied.size()) + " within " + whole(tie) + "t of it, " +
                                  std::to_string(reach.size()) + " visible)",
                              "hunt.nearestfirst", 120.0);
        return best;
    }
    if (!on_us.empty()) return on_us_i[argmin(on_us, score)];
    return argmin(cands, score);
}

}  // namespace

std::optional<TilePos> choose_hunt_target(const std::vector<HuntCandidate>& cands, const std::vector<HuntCandidate>& mobs,
                                          const Frame& f, double scale, const std::optional<TileRect>& bounds) {
    std::optional<WalkCost> walk;
    std::optional<PickerScore> score;
    int best = -1;
    if (!cands.empty()) {
        auto prio = priority_list();
        const double bonus = priority_bonus();
        walk = walk_cost_fn(f.px, f.py, f.pi, f.pj, scale, cands);
        score.emplace(cands, scale, walk ? &*walk : nullptr, std::move(prio), bonus);
        best = preferred(cands, walk ? &*walk : nullptr, *score);
    }
    double far = 0.0;
    for (const auto& m : mobs) far = std::max(far, dist(m));
    if (best < 0) {
        logger::log_every("hunt",
                          std::to_string(mobs.size()) + " visible but none huntable; FARTHEST ~" + whole(far) +
                              " tiles = vision range",
                          "hunt.telemetry.none", 30.0);
        return std::nullopt;
    }
    logger::log_every("hunt",
                      std::to_string(mobs.size()) + " visible (" + std::to_string(cands.size()) + " huntable); target " +
                          text::repr(cands[best].name()) + " ~" + whole(dist(cands[best])) + ", FARTHEST ~" + whole(far) +
                          " tiles = vision range [scale " + whole(scale) + "]",
                      "hunt.telemetry", 30.0);
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(cands.size());
    for (std::size_t i = 0; i < cands.size(); ++i) order.emplace_back((*score)(cands[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < order.size() && k < 4; ++k) {
        const HuntCandidate& m = cands[order[k].second];
        const int tx = whole_tile(f.px + (m.wx() - f.pi) / scale), ty = whole_tile(f.py + (m.wy() - f.pj) / scale);
        const auto vt = validate_target_tile(tx, ty, bounds);
        if (!vt) {
            quietly("hunt", "off-mesh line", [&] {
                logger::log_every("hunt",
                                  "target " + text::repr(m.name()) + " projected to off-mesh tile (" + std::to_string(tx) +
                                      "," + std::to_string(ty) + ") \u2014 trying next-best",
                                  "hunt.offmesh", 30.0);
            });
            continue;
        }
        const std::string name = m.name().empty() ? "?" : std::string(m.name());
        std::lock_guard g(picker_choice_state().mu);
        picker_choice_state().last_id = id_of(m);
        picker_choice_state().last_pick = HuntPick{std::to_string(id_of(m)), name, *vt, dist(m)};
        return vt;
    }
    return std::nullopt;
}

std::optional<std::string> hunt_last_id() {
    std::lock_guard g(picker_choice_state().mu);
    if (!picker_choice_state().last_id) return std::nullopt;
    return std::to_string(*picker_choice_state().last_id);
}

std::optional<HuntPick> hunt_last_pick() {
    std::lock_guard g(picker_choice_state().mu);
    return picker_choice_state().last_pick;
}

void forget_last_pick() {
    std::lock_guard g(picker_choice_state().mu);
    picker_choice_state().last_pick.reset();
}

void hunt_note_result(std::string_view mob_id, bool killed, bool arrived) {
    const auto id = text::parse_int(mob_id);
    if (!id) return;  // no id: nothing to book against
    hunt_note_result(std::optional<long long>(*id), killed, arrived);
}

CORVEL_STATE_RESETS("patrol", nullptr, forget_last_pick)

}  // namespace corvel::patrol
