#include "patrol/scoring.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "config/config.h"
#include "patrol/vision_kill_times.h"

namespace corvel::patrol {

std::vector<std::string> priority_list() {
    std::vector<std::string> out;
    for (const auto& e : config::get_list("hunt_priority_mobs", "|", {}))
        if (auto k = text::lower(text::strip(e)); !k.empty()) out.push_back(std::move(k));
    return out;
}

double priority_bonus() { return config::get_float("hunt_priority_bonus", 60.0); }

bool priority_match(std::string_view name, const std::vector<std::string>& prio) {
    if (prio.empty()) return false;
    const std::string low = text::lower(name);
    return std::any_of(prio.begin(), prio.end(), [&](const std::string& p) { return text::contains(low, p); });
}

double cluster_credit() { return std::max(0.0, config::get_float("hunt_cluster_credit", 2.0)); }

int pack_count(const std::vector<HuntCandidate>& cands, const HuntCandidate& c, double scale) {
    const double box = PACK_BOX_TILES * scale;
    const void* me = record_of(c);
    const long long wx = c.wx(), wy = c.wy();
    int n = 0;
    for (const auto& o : cands)
        if (record_of(o) != me && std::abs(static_cast<double>(o.wx() - wx)) <= box &&
            std::abs(static_cast<double>(o.wy() - wy)) <= box)
            ++n;
    return n;
}

double travel_of(const WalkCost* walk, const HuntCandidate& c) {
    const double d = c.d.value_or(0.0);
    return walk ? (*walk)(c, d) : d;
}

double true_d(const WalkCost* walk, const HuntCandidate& c) {
    const double d = c.d.value_or(0.0);
    if (!walk) return d;
    try {
        return (*walk)(c, d);
    } catch (const std::exception&) {
        return d;  // a price that cannot be read is the straight distance, as without walls
    }
}

namespace {

double bonuses(double s, const HuntCandidate& c, const std::vector<std::string>& prio, double prio_bonus) {
    if (priority_match(c.name(), prio)) s -= prio_bonus;
    if (c.elite) s -= config::get_float("elite_priority_bonus", 40.0);
    return s;
}

}  // namespace

double PickerScore::operator()(const HuntCandidate& c) const {
    const double near = pack_count(cands_, c, scale_);
    const double s = travel_of(walk_, c) - PACK_TILES_PER_CREDIT * std::min(near, cluster_credit());
    return bonuses(s, c, prio_, prio_bonus_);
}

SpinScore::SpinScore(const std::vector<HuntCandidate>& cands, double scale, const WalkCost* walk)
    : cands_(cands), scale_(scale), walk_(walk), prio_(priority_list()), prio_bonus_(priority_bonus()),
      cap_t_(config::get_int("hunt_train_cap", 8)) {}

double SpinScore::operator()(const HuntCandidate& c) const {
    const double near = pack_count(cands_, c, scale_);
    long long train = 0;
    for (const auto& o : cands_)
        if (o.d.value_or(0.0) <= TRAIN_TILES) ++train;
    const double fade = cap_t_ > 0 ? std::max(0.0, 1.0 - static_cast<double>(train) / static_cast<double>(cap_t_)) : 1.0;
    const double credit = std::min(near * fade, cluster_credit());
    const double travel = travel_of(walk_, c);
    double s;
    if (text::lower(text::strip(config::get("hunt_score_mode", "ratio"))) == "ratio") {
        double spd = config::get_float("goposition_speed", DEFAULT_WALK_SPEED);
        if (spd == 0) spd = DEFAULT_WALK_SPEED;
        const double t = config::get_bool("hunt_score_time_aware", true) ? ttk_for(c.name(), 0.0) : 0.0;
        s = (travel / spd + t) / (1.0 + credit);
    } else {
        s = travel - PACK_TILES_PER_CREDIT * credit;
    }
    return bonuses(s, c, prio_, prio_bonus_);
}

}  // namespace corvel::patrol
