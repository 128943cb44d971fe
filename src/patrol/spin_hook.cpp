// The walk-abort hook. It runs inside navigation's leg walker with a movement key held: it answers
// from the cached snapshot (never reading the game), takes only its own leaf lock, and any doubt
// (no snapshot, no position, a target only refused for now) keeps the leg walking.
#include "patrol/spin_hook.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "navigation/walk_check.h"
#include "patrol/candidates.h"
#include "patrol/farm_patrol.h"
#include "patrol/hunt_ledger.h"
#include "patrol/scoring.h"
#include "patrol/snapshot_cache.h"
#include "patrol/state.h"
#include "patrol/walk_cost.h"

namespace corvel::patrol {

namespace {

using candidate_text::id_of;

using candidate_text::whole;

struct SpinHookState {
    std::mutex mu;  // leaf: held to copy or replace the values below
    std::optional<std::string> mode;
    std::optional<HuntPick> target;
    std::optional<TileRect> bounds;
    std::optional<std::string> region;
    std::optional<std::string> reason;
    std::optional<std::string> hazard_bail;
    std::atomic<double> last_check{0.0};
    std::atomic<double> last_retarget{0.0};
};

SpinHookState& spin_hook_state() {
    static SpinHookState& s = *new SpinHookState;  // never destroyed: a walk may still ask during exit
    return s;
}

void set_reason(std::optional<std::string> r) {
    std::lock_guard g(spin_hook_state().mu);
    spin_hook_state().reason = std::move(r);
}

std::optional<std::string> take_hazard_bail() {
    std::lock_guard g(spin_hook_state().mu);
    auto& bail = spin_hook_state().hazard_bail;
    if (!bail || bail->empty()) return std::nullopt;
    std::optional<std::string> out = std::move(bail);
    bail.reset();
    spin_hook_state().reason = "hazard-escape";
    return out;
}

std::optional<std::string> hunt_checks(const wire::EntitySnapshot& snap, const SpinView& v, const HuntPick& target,
                                       double now) {
    const auto cur_it = std::find_if(v.cands.begin(), v.cands.end(),
                                     [&](const HuntCandidate& c) { return std::to_string(id_of(c)) == target.id; });
    if (cur_it == v.cands.end()) {
        const auto same = [&](long long id) { return std::to_string(id) == target.id; };
        for (const auto& m : snap.mobs)
            if (same(m.id)) return std::nullopt;  // in view, only refused for now
        for (const auto& o : snap.others)
            if (same(o.id)) return std::nullopt;
        note_hunt_end(std::string_view(target.id), false);
        set_reason("target-gone");
        return "target " + text::repr(target.name) + " left the entity list (dead/stolen)";
    }
    const HuntCandidate& cur = *cur_it;
    const double ntx = v.px + (cur.wx() - v.pi) / v.scale, nty = v.py + (cur.wy() - v.pj) / v.scale;
    const double ttx = target.tile.x, tty = target.tile.y;
    const double left = std::max(std::abs(v.px - ttx), std::abs(v.py - tty));
    const double slack = std::max(10.0, std::min(20.0, 0.5 * left));
    const double new_left = std::max(std::abs(v.px - ntx), std::abs(v.py - nty));
    if ((std::abs(ntx - ttx) > slack || std::abs(nty - tty) > slack) && new_left > left) {
        const double moved = std::max(std::abs(ntx - ttx), std::abs(nty - tty));
        set_reason("target-moved");
        return "target " + text::repr(target.name) + " moved ~" + whole(moved) + "t off this leg (" + whole(left) +
               "t still to walk, tolerance " + whole(slack) + "t) \u2014 re-projecting";
    }
    if (!(now - spin_hook_state().last_retarget.load() >= config::get_float("hunt_retarget_cooldown", 2.0))) return std::nullopt;
    const bool ratio = text::lower(text::strip(config::get("hunt_score_mode", "ratio"))) == "ratio";
    const double margin =
        ratio ? config::get_float("hunt_retarget_margin_ratio", 1.5) : config::get_float("hunt_retarget_margin", 6.0);
    const double clear = config::get_float("hunt_clear_within", 10.0);
    const double cur_d = cur.d.value_or(0.0);
    if (clear > 0 && cur_d <= clear) return std::nullopt;
    const auto walk = walk_cost_fn(v.px, v.py, v.pi, v.pj, v.scale, v.cands);
    const SpinScore score(v.cands, v.scale, walk ? &*walk : nullptr);
    int best = argmin(v.cands, score);
    if (clear > 0) {
        int nearest = -1;
        for (int i = 0; i < static_cast<int>(v.cands.size()); ++i) {
            const double d = v.cands[i].d.value_or(0.0);
            if (d <= clear && (nearest < 0 || d < v.cands[nearest].d.value_or(0.0))) nearest = i;
        }
        if (nearest >= 0) best = nearest;
    }
    const HuntCandidate& b = v.cands[best];
    if (std::to_string(id_of(b)) == target.id) return std::nullopt;
    if (!(score(b) < score(cur) - margin)) return std::nullopt;
    spin_hook_state().last_retarget.store(now);
    set_reason("better-target");
    return text::repr(b.name()) + " at ~" + whole(b.d.value_or(0.0)) + "t beats " + text::repr(target.name) + " at ~" +
           whole(cur_d) + "t \u2014 retargeting";
}

}  // namespace

std::optional<std::string> hazard_bail_check() { return take_hazard_bail(); }

std::optional<std::string> spin_check() {
    if (auto bail = take_hazard_bail()) return bail;
    const double now = clock::monotonic();
    const double recheck = std::max(SPIN_RECHECK_FLOOR, config::get_float("hunt_recheck_sec", 0.5));
    if (now - spin_hook_state().last_check.load() < recheck) return std::nullopt;
    spin_hook_state().last_check.store(now);
    if (stop_condition_fired()) return std::string("the script's stop condition fired");
    const auto snap = snap_cached(std::max(0.6, 1.2 * recheck), false);
    if (!snap) return std::nullopt;
    const auto view = spin_candidates(*snap);
    if (!view) return std::nullopt;
    std::optional<std::string> mode;
    std::optional<HuntPick> target;
    {
        std::lock_guard g(spin_hook_state().mu);
        mode = spin_hook_state().mode;
        target = spin_hook_state().target;
    }
    if (mode == "relocate") {
        const auto pick = spin_valid_candidate(*view);
        if (!pick) return std::nullopt;
        set_reason("mob-in-vision");
        return text::repr(pick->c.name()) + " in vision (~" + whole(pick->d) + "t) \u2014 dropping the sweep to hunt";
    }
    if (mode != "hunt" || !target) return std::nullopt;
    return hunt_checks(*snap, *view, *target, now);
}

void spin_arm(std::string_view mode, const std::optional<HuntPick>& target, const std::optional<TileRect>& bounds,
              const std::optional<std::string>& region) {
    if (!config::get_bool("hunt_spin", true)) return;
    {
        std::lock_guard g(spin_hook_state().mu);
        spin_hook_state().mode = std::string(mode);
        spin_hook_state().target = target;
        spin_hook_state().bounds = bounds;
        spin_hook_state().region = region;
        spin_hook_state().reason.reset();
    }
    navigation::arm_walk_check([] { return spin_check(); });  // the owner first, then the check
}

void spin_disarm() {
    {
        std::lock_guard g(spin_hook_state().mu);
        spin_hook_state().mode.reset();
        spin_hook_state().target.reset();
        spin_hook_state().bounds.reset();
        spin_hook_state().region.reset();
    }
    navigation::disarm_walk_check();  // the check first, then the owner
}

std::optional<std::string> spin_reason() {
    std::lock_guard g(spin_hook_state().mu);
    return spin_hook_state().reason;
}

std::optional<TileRect> spin_leg_bounds() {
    std::lock_guard g(spin_hook_state().mu);
    return spin_hook_state().bounds;
}

std::optional<std::string> spin_leg_region() {
    std::lock_guard g(spin_hook_state().mu);
    return spin_hook_state().region;
}

std::optional<std::string> spin_mode() {
    std::lock_guard g(spin_hook_state().mu);
    return spin_hook_state().mode;
}

std::optional<HuntPick> spin_target() {
    std::lock_guard g(spin_hook_state().mu);
    return spin_hook_state().target;
}

void set_hazard_bail(std::optional<std::string> text) {
    std::lock_guard g(spin_hook_state().mu);
    spin_hook_state().hazard_bail = std::move(text);
}

void clear_spin_target() {
    std::lock_guard g(spin_hook_state().mu);
    spin_hook_state().target.reset();
}

void reset_spin_clocks() {
    spin_hook_state().last_check.store(0.0);
    spin_hook_state().last_retarget.store(0.0);
    set_reason(std::nullopt);
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_spin_clocks)

}  // namespace corvel::patrol
