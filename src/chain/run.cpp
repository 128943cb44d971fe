// The chain run: the run's features on, the table's map knowledge declared, the start-up restock, the
// walk to the target, the patrol with the chain's two hooks, and the shutdown however the patrol ended.
#include <exception>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/quiet.h"
#include "chain/farmer.h"
#include "chain/restock_call.h"
#include "chat/chat.h"
#include "combat/flags.h"
#include "health/health.h"
#include "health/pets.h"
#include "items/auto_chest.h"
#include "items/overweight.h"
#include "logger/logger.h"
#include "navigation/wall_list.h"
#include "patrol/farm_patrol.h"
#include "patrol/picker.h"
#include "patrol/vision_monsters.h"
#include "restock/trip.h"
#include "session/death.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::chain {

CORVEL_HOOK(clear_obstacles_hook, void(), [] {})

namespace {

void switch_features_on() {
    health::enable_regen();
    health::enable_pet_regen();
    health::enable_pet_food();
    health::enable_pet_auto_activate();
    items::enable_auto_chest();
    chat::enable_auto_close_menus();
    chat::enable_auto_reply();
    items::enable_clearbag();
}

// One group: the first error skips the rest, and is dropped with a line, so the patrol's outcome stands.
void switch_features_off() {
    quietly("chain", "switch the run's features off", [] {
        combat::disable_single_target_attack();
        patrol::disable_mob_hunt();
        items::disable_clearbag();
        clear_obstacles_hook()();
        session::disable_auto_resurrect();
        items::disable_auto_chest();
        chat::disable_auto_close_menus();
        chat::disable_auto_reply();
    });
}

}  // namespace

std::vector<TilePos> ping_pong(const std::vector<TilePos>& points) {
    std::vector<TilePos> out = points;
    if (points.size() < 3) return out;
    for (auto it = points.rbegin() + 1; it + 1 != points.rend(); ++it) out.push_back(*it);
    return out;
}

void ChainFarmer::run() {
    switch_features_on();
    for (const auto& alias : c->wall_aliases)
        quietly("chain", "declare a wall alias", [&] { navigation::declare_wall_alias(alias.first, alias.second); });
    for (const auto& [map, rects] : c->exit_regions)
        for (const TileRect& r : rects)
            quietly("chain", "declare an exit region",
                    [&, &map = map] { wall_recorder::declare_exit_region(map, r.x0, r.x1, r.y0, r.y1); });
    if (auto it = c->monsters.find(t); it != c->monsters.end() && !it->second.empty())
        quietly("chain", "declare the monsters", [&] { patrol::declare_monsters(it->second); });

    // The routine keeps the farmer alive for the recovery thread. No origin: that field holds only
    // what a script handed over itself.
    std::shared_ptr<ChainFarmer> self = weak_from_this().lock();
    ChainFarmer* raw = this;
    actions::ResumeRoutine resume;
    resume.call = [self, raw] { raw->on_resurrect(); };
    (void)session::enable_auto_resurrect(std::move(resume));

    for (const MapName& h : hubs) {
        if (!on(h)) continue;
        set_hub(h);
        quietly("chain", "restock at the start", [&] { (void)restock::auto_restock(restock_call(*this, true, h)); });
        break;
    }
    (void)enter_target();
    if (on(t)) {
        arm();
        dismount();
    }
    quietly("chain", "record walls", [&] { wall_recorder::enable_wall_recording(t, true); });
    (void)patrol::enable_mob_hunt(t);

    std::optional<std::vector<TilePos>> circuit;
    if (auto it = c->patrol_points.find(t); it != c->patrol_points.end()) circuit = it->second;
    if (circuit && !circuit->empty()) {
        auto pp = c->ping_pong.find(t);
        if (pp != c->ping_pong.end() && pp->second) circuit = ping_pong(*circuit);
    }

    // From here on the shutdown runs however the patrol ends.
    std::exception_ptr ended;
    try {
        patrol::FarmPatrolArgs a;
        a.region = t;
        a.on_off_map = [raw] { return raw->enter_target(); };
        a.on_restock = [raw] { (void)raw->checkpoint(); };
        if (!c->bounds) throw KeyError("bounds");
        if (auto b = c->bounds->find(t); b != c->bounds->end()) a.bounds = b->second;
        a.patrol_points = circuit;
        (void)patrol::farm_patrol(std::move(a));
    } catch (...) {
        ended = std::current_exception();
    }
    logger::log("chain", t + " chain script shutting down");
    switch_features_off();
    if (ended) std::rethrow_exception(ended);
}

void run_southern_farming(const MapName& target, const std::vector<MapName>& return_combat_maps) {
    std::make_shared<ChainFarmer>(target, southern(), return_combat_maps)->run();
}

void run_skeleton_farming(const std::vector<MapName>& return_combat_maps) {
    const std::vector<MapName> combat = return_combat_maps.empty() ? std::vector<MapName>{SKELETON} : return_combat_maps;
    std::make_shared<ChainFarmer>(SKELETON, skeleton_chain(), combat)->run();
}

void run_central_farming(const MapName& target, const std::vector<MapName>& return_combat_maps) {
    std::make_shared<ChainFarmer>(target, target == CARTER ? carter_chain() : central_chain(), return_combat_maps)
        ->run();
}

}  // namespace corvel::chain
