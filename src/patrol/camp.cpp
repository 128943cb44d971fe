// Camp mode: the patrol box becomes a box around the richest spawn cluster (or the script's tile)
// until dangerous monsters gather there or its kill rate falls under the floor; then the old box
// comes back and a new camp is tried after a pause. Camp mode walks nowhere itself: the loop lays
// its next route over whatever the patrol box is.
#include "patrol/camp.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/camp_hooks.h"
#include "patrol/candidates.h"
#include "patrol/farm_patrol_steps.h"
#include "patrol/camp_internal.h"
#include "patrol/neighbours.h"
#include "patrol/patrol_call.h"
#include "patrol/snapshot_cache.h"
#include "shared_state/shared_state.h"

namespace corvel::patrol {

namespace {

constexpr double ENTRY_RETRY_SEC = 300.0;   // after an entry attempt that found no worthy site
constexpr double RATE_JUDGED_AFTER = 300.0; // a camp younger than this keeps its chance
constexpr double DISCONNECT_AGE_CAP = 60.0; // the age held while the game is away; the least divisor
constexpr double DANGER_SNAPSHOT_AGE = 0.8;
// Slots of these never make a camp worth it (event or boss spawns that come back rarely or never).
const std::vector<std::string>& cluster_exclusions() {
    static const auto& v = *new std::vector<std::string>{"totem", "dracula", "wukong"};
    return v;
}

std::optional<long long> kill_count() { return neighbours::stats_kills(); }

// The site the camp argument asks for, or none.
std::optional<CampSite> choose_site(const PatrolCall& call) {
    if (const auto* tile = std::get_if<TilePos>(&call.args.camp)) return CampSite{tile->x, tile->y, 0.0, 0};
    const auto* word = std::get_if<std::string>(&call.args.camp);
    if (word && *word == "auto") return best_camp_hook()(keyed_region(call), 30, cluster_exclusions());
    const auto* other = std::get_if<OtherCamp>(&call.args.camp);
    throw TypeError("camp must be None, \"auto\", \"elite\" or a tile (x, y), not " +
                    (word ? text::repr(*word) : other ? other->repr : std::string("None")));
}

// The danger test: true when it ended the camp.
bool danger_bailed(PatrolCall& call) {
    try {
        auto snap = snap_cached(DANGER_SNAPSHOT_AGE);  // held: the candidates point into it
        if (!snap) return false;
        auto view = spin_candidates(*snap);
        if (!view || view->cands.empty()) return false;
        long long n =
            camp_detail::count_danger(view->cands, call.camp_danger, config::get_float("camp_danger_tiles", 15.0));
        if (n < config::get_int("camp_danger_limit", 2)) return false;
        camp_bail(call, (std::to_string(n) + " dangerous mobs inside the camp").c_str());
        return true;
    } catch (const std::exception&) {  // an unreadable view keeps the camp: danger is judged again next step
        return false;
    }
}

}  // namespace

namespace camp_detail {

std::vector<std::string> cfg_list(std::string_view key, std::string_view dflt) {
    std::string raw = config::get(key, dflt);
    if (raw.empty()) raw = std::string(dflt);
    std::vector<std::string> out;
    for (auto& piece : text::split(raw, "|"))
        if (!text::strip(piece).empty()) out.push_back(piece);
    return out;
}

long long count_danger(std::span<const HuntCandidate> cands, const std::vector<std::string>& names, double tiles) {
    long long n = 0;
    for (const auto& c : cands) {
        if (!c.d || *c.d > tiles) continue;
        std::string name = text::lower(c.name());
        if (std::any_of(names.begin(), names.end(), [&](const std::string& d) { return text::contains(name, d); })) ++n;
    }
    return n;
}

std::string no_decimals(double v) { return std::to_string(text::round_to_int(v)); }

}  // namespace camp_detail

std::vector<std::string> camp_danger_names() {
    std::vector<std::string> out;
    for (const auto& n : camp_detail::cfg_list("camp_danger_names", "Vampire Elder"))
        out.push_back(text::lower(text::strip(n)));
    return out;
}

bool camp_enter(PatrolCall& call) {
    auto site = choose_site(call);
    if (!site) return false;
    bool is_auto = !std::holds_alternative<TilePos>(call.args.camp);
    if (is_auto && site->rate_per_hour < config::get_float("camp_min_regen", 300.0)) {
        logger::log("patrol", "camp mode: best cluster only regenerates " + camp_detail::no_decimals(site->rate_per_hour) +
                                  "/h — staying on the sweep");
        return false;
    }
    long long half = config::get_int("camp_half", 25);
    auto& c = call.camp;
    c.saved = TileRect{call.bx0, call.bx1, call.by0, call.by1};
    call.bx0 = static_cast<int>(site->cx - half);
    call.bx1 = static_cast<int>(site->cx + half);
    call.by0 = static_cast<int>(site->cy - half);
    call.by1 = static_cast<int>(site->cy + half);
    c.box = TileRect{call.bx0, call.bx1, call.by0, call.by1};
    c.active = true;
    c.since = clock::monotonic();
    c.kills0 = kill_count().value_or(0);
    logger::log("patrol",
                "CAMP MODE: parking on the spawn cluster at (" + std::to_string(site->cx) + "," + std::to_string(site->cy) +
                    ") — " + std::to_string(site->n_slots) + " slots regenerating ~" +
                    camp_detail::no_decimals(site->rate_per_hour) + "/h inside a " + std::to_string(2 * half) + "x" +
                    std::to_string(2 * half) + " box",
                {.also_speak = true, .speak_text = "Camping the richest spawn cluster."});
    return true;
}

void camp_bail(PatrolCall& call, const char* why) {
    auto& c = call.camp;
    if (c.saved) {
        call.bx0 = c.saved->x0;
        call.bx1 = c.saved->x1;
        call.by0 = c.saved->y0;
        call.by1 = c.saved->y1;
    }
    c.box.reset();
    c.active = false;
    c.retry_at = clock::monotonic() + config::get_float("camp_retry_min", 10.0) * 60.0;
    logger::log("patrol", std::string("camp mode BAILED (") + why + ") — resuming the full sweep; retrying the camp in a while",
                {.also_speak = true, .speak_text = "Leaving the camp for now."});
}

void camp_tick(PatrolCall& call) {
    if (std::holds_alternative<std::monostate>(call.args.camp)) return;
    auto& c = call.camp;
    double now = clock::monotonic();
    if (!c.active) {
        if (now > c.retry_at && !camp_enter(call)) c.retry_at = now + ENTRY_RETRY_SEC;
        return;
    }
    if (danger_bailed(call)) return;
    if (shared_state::game_disconnected.is_set()) {
        c.since = std::max(c.since, now - DISCONNECT_AGE_CAP);
        return;
    }
    if (now - c.since <= RATE_JUDGED_AFTER) return;
    try {
        auto total = kill_count();
        if (!total) return;  // no count to judge by: the camp stays
        long long kills = *total - c.kills0.value_or(0);
        double rate = static_cast<double>(kills) * 3600.0 / std::max(DISCONNECT_AGE_CAP, now - c.since);
        double floor = config::get_float("camp_min_rate", 200.0);
        if (floor > 0 && rate < floor)
            camp_bail(call, ("camp's own rate " + camp_detail::no_decimals(rate) + "/h under the floor (" +
                             std::to_string(kills) + " kills since parking)")
                                .c_str());
    } catch (const std::exception&) {  // a rate that cannot be judged keeps the camp; it is judged again next step
    }
}

}  // namespace corvel::patrol
