// One pass of the hunt target picker: one snapshot feeds the chest choice, the spawn clock, the boss
// watch, the pet's HP and the candidates; the choice step answers the tile.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "health/pets.h"
#include "logger/logger.h"
#include "memsafe/memsafe.h"
#include "patrol/candidates.h"
#include "patrol/chests.h"
#include "patrol/patrol.h"
#include "patrol/picker.h"
#include "patrol/picker_hooks.h"
#include "patrol/picker_steps.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_deaths.h"
#include "patrol/vision_kill_times.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_scale.h"

namespace corvel::patrol {

namespace {

using candidate_text::id_of;

using candidate_text::whole;

std::atomic<double>& reattach_t() {
    static auto& t = *new std::atomic<double>(0.0);  // a run keeps it: the once-a-minute limit spans runs
    return t;
}

std::string plain(double v) { return text::format_g(v, 17); }

// No snapshot: a lost link is re-attached at most once a minute, and a successful re-attach reads
// once straight from the agent.
std::shared_ptr<wire::EntitySnapshot> reattach_read() {
    std::shared_ptr<wire::EntitySnapshot> snap;
    try {
        if (agentlink::is_attached()) return nullptr;
        const double now = clock::monotonic();
        if (!(now - reattach_t().load() > 60.0)) return nullptr;
        reattach_t().store(now);
        if (agentlink::attach_enumerate_only()) {
            logger::log("hunt", "mob-vision reader was DOWN \u2014 re-attached");
            try {
                if (auto got = agentlink::rpc_mobsnap()) snap = std::make_shared<wire::EntitySnapshot>(std::move(*got));
            } catch (const std::exception&) {
                quiet_error_here("hunt", "direct snapshot read");
            }
        } else {
            logger::log("hunt", "mob-vision reader is DOWN and re-attach failed; retrying in 60s");
        }
    } catch (const std::exception& e) {
        quietly("hunt", "re-attach error line", [&] {
            logger::log("hunt", std::string("mob-vision re-attach error (") + e.what() + "); retrying in 60s");
        });
    }
    return snap;
}

std::vector<MonsterView> views_of(const std::vector<HuntCandidate>& mobs) {
    std::vector<MonsterView> out;
    out.reserve(mobs.size());
    for (const auto& c : mobs) {
        const long long hp = c.mob ? c.mob->hp : c.other->hp;
        out.push_back(MonsterView{id_of(c), hp, c.wx(), c.wy(), c.name()});
    }
    return out;
}

}  // namespace

double hunt_reattach_time() { return reattach_t().load(); }
void set_hunt_reattach_time(double t) { reattach_t().store(t); }

std::optional<long long> pet_hp_in_view(const wire::EntitySnapshot& snap, std::string_view own) {
    const std::string me = text::lower(text::strip(own));
    if (me.empty()) return std::nullopt;
    const std::string tag = "belongs to " + me;
    // Pets come with the monsters' class code, so they arrive among the monsters as well as the others.
    std::optional<long long> hp;
    bool found = false;
    for (const auto& m : snap.mobs)
        if (!found && text::contains(text::lower(m.name), tag)) found = true, hp = m.hp;
    for (const auto& o : snap.others)
        if (!found && text::contains(text::lower(o.name), tag)) found = true, hp = o.hp;
    if (!hp || *hp <= 0) return std::nullopt;
    return hp;
}

std::string density_line(const std::vector<HuntCandidate>& mobs, const Frame& f) {
    std::vector<std::pair<std::string, int>> counts;  // first appearance order
    double nearest = INFINITY;
    for (const auto& m : mobs) {
        const std::string name = m.name().empty() ? "?" : std::string(m.name());
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == name; });
        if (it == counts.end()) counts.emplace_back(name, 1);
        else ++it->second;
        nearest = std::min(nearest, m.d.value_or(0.0));
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string species;
    for (const auto& [name, n] : counts) {
        if (!species.empty()) species += ", ";
        species += text::repr(name) + " x" + std::to_string(n);  // quoted: a name must not start a log line
    }
    return "density at (" + plain(f.px) + "," + plain(f.py) + "): " + std::to_string(mobs.size()) + " mobs \u2014 " +
           species + "; nearest " + whole(nearest) + "t";
}

std::optional<TilePos> hunt_nearest_tile(std::string_view region, const std::optional<TileRect>& bounds) {
    std::shared_ptr<wire::EntitySnapshot> snap;
    try {
        snap = snap_cached(0.3);
    } catch (const std::exception&) {
        quiet_error_here("hunt", "picker snapshot");  // counts as no snapshot
    }
    if (!snap) {
        clear_pending_chest();
        snap = reattach_read();
        if (!snap) {
            std::string reason;
            try {
                reason = memsafe::last_refusal();
            } catch (const std::exception&) {
                reason.clear();  // no reason known: the generic one below
            }
            if (reason.empty()) reason = "the injector returned nothing";
            quietly("hunt", "no-vision line", [&] {
                logger::log_every("hunt", "no mob vision \u2014 " + reason + "; relocating blind", "hunt.novision", 60.0);
            });
            return std::nullopt;
        }
    }
    const Frame f = frame_of(*snap);
    if (f.px <= 0 || f.py <= 0 || f.pi <= 0 || f.pj <= 0) {
        clear_pending_chest();
        quietly("hunt", "no-position line", [&] {
            logger::log_every("hunt",
                              "mob-vision skipped: position not usable yet (tile " + plain(f.px) + "," + plain(f.py) +
                                  " / world " + plain(f.pi) + "," + plain(f.pj) + ")",
                              "hunt.nopos", 60.0);
        });
        return std::nullopt;
    }
    const double scale = hunt_scale_now(f.pi, f.pj, f.px, f.py);
    const double now = clock::monotonic();
    update_nearest_chest(snap->chests, f.pi, f.pj, f.px, f.py, scale, now, bounds);

    for (const auto& m : snap->mobs)
        quietly("hunt", "note a monster name", [&] { note_real_monster(m.name); });
    std::vector<HuntCandidate> mobs;
    for (const auto& m : snap->mobs)
        if (is_attackable_monster(m)) mobs.push_back(HuntCandidate{&m, nullptr, std::nullopt, false});
    for (const auto* o : class0_monsters(snap->others)) mobs.push_back(HuntCandidate{nullptr, o, std::nullopt, false});
    for (auto& m : mobs) m.d = std::hypot(m.wx() - f.pi, m.wy() - f.pj) / scale;

    if (!mobs.empty())
        quietly("hunt", "density line", [&] { logger::log_every("memviz", density_line(mobs, f), "memviz.density", 60.0); });
    const auto views = views_of(mobs);
    quietly("hunt", "feed the spawn clock", [&] { respawn_observe_hook()(views, f.px, f.py, f.pi, f.pj, scale, region); });
    quietly("hunt", "feed the boss watch", [&] { boss_check_entities_hook()(views, *snap, scale); });
    quietly("hunt", "pet HP from the snapshot", [&] {
        if (auto hp = pet_hp_in_view(*snap, config::get("char_name", ""))) health::note_pet_hp_from_snapshot(*hp);
    });
    if (mobs.empty()) {
        quietly("hunt", "drought line", [&] {
            logger::log_every("hunt", "0 monsters in vision here \u2014 relocating", "hunt.drought", 30.0);
        });
        return std::nullopt;
    }

    const HuntState hunt = hunt_state();
    const double grab = grab_radius();
    std::vector<HuntCandidate> cands;
    for (const auto& m : mobs) {
        const std::string_view name = m.name();
        if (hunt_name_ignored(name, hunt.ignore)) continue;
        if (hunt_boss_named(name)) continue;
        // Inside an armed zone (or its pad) a monster is never a target, however close: the walk to it
        // would set the escape off.
        if (mob_in_hazard(m.wx(), m.wy(), f.pi, f.pj, f.px, f.py, scale)) continue;
        if (!(grab > 0 && *m.d <= grab)) {
            if (id_banned(id_of(m), now)) continue;
            if (name_blacklisted(name)) continue;
            if (mob_near_death_site(m.wx(), m.wy(), f.pi, f.pj, scale)) continue;
            if (species_suppressed(name)) continue;
        }
        cands.push_back(m);
    }
    if (lone_capped(cands, region)) {
        quietly("hunt", "lone-monster line", [&] {
            logger::log_every("hunt",
                              "1 lone " + text::repr(cands[0].name()) + " at ~" + whole(*cands[0].d) + " tiles (> " +
                                  std::to_string(config::get_int("hunt_lone_cap", 45)) +
                                  " cap) \u2014 relocating to hot kill-areas instead",
                              "hunt.lonecap", 30.0);
        });
        return std::nullopt;
    }
    tag_elite_candidates(cands, f.px, f.py, f.pi, f.pj, scale, elite_tag_region(region));
    return choose_hunt_target(cands, mobs, f, scale, bounds);
}

CORVEL_STATE_RESETS("patrol", nullptr, [] { set_hunt_reattach_time(0.0); })

}  // namespace corvel::patrol
