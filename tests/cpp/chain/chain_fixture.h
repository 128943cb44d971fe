#pragma once
// A chain farmer against a scripted game: the map id, the announced name and the tile the farmer
// reads, and what its walks, taps, edge walks, mounts and wall loads do, each call recorded in order.
// Manual clock (the farmer's pauses move it); the logger fixture underneath.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "actions/coordination.h"
#include "actions/fusion.h"
#include "chain/farmer.h"
#include "combat/flags.h"
#include "keyboard/keyboard.h"
#include "navigation/goposition.h"
#include "navigation/walk_off_map.h"
#include "navigation/wall_files.h"
#include "restock/trip.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "travel/travel.h"
#include "shared_state/errands.h"

namespace corvel::testing {

// A three-map chain: Town (1, the hub) -> Field (2) -> Farm (3, the target); Elsewhere (9) is off it.
inline std::shared_ptr<chain::ChainTable> line_chain() {
    auto t = std::make_shared<chain::ChainTable>();
    t->hub = "Town";
    t->ids = {{{"Town", 1}, {"Field", 2}, {"Farm", 3}}};
    chain::ChainRoutes r;
    r.by_target["Farm"] = {"Town", "Field", "Farm"};
    t->routes = r;
    t->exits = std::map<chain::MapPair, chain::ChainExit>{{{"Town", "Field"}, {118, 42, "east"}},
                                                          {{"Field", "Town"}, {2, 57, "west"}},
                                                          {{"Field", "Farm"}, {80, 2, "north"}},
                                                          {{"Farm", "Field"}, {50, 78, "south"}}};
    t->restock = chain::RestockSpec{{{"storage_x", 10LL}, {"storage_npc", std::string("Keeper")}}, {}};
    t->bounds = std::map<chain::MapName, TileRect>{{"Farm", {1, 99, 1, 79}}};
    return t;
}

class ChainTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        seams_.install(clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        seams_.install(shared_state::abort_pump_hook(), [] {});
        seams_.install(travel::current_map_id_hook(), [this] { return game_id; });
        seams_.install(shared_state::current_map_hook(), [this] { return game_name; });
        seams_.install(navigation::load_mapwall_hook(),
                       [this](std::string_view f) { note("walls " + std::string(f)); });
        seams_.install(keyboard::keypress_hook(), [this](std::string_view k, const std::optional<std::string>& until,
                                                         std::optional<double>, std::optional<double>) {
            note("key " + std::string(k) + (until ? " until " + *until : ""));
            if (on_key) on_key(std::string(k));
        });
        seams_.install(keyboard::keyup_hook(), [](const std::string&) {});
        seams_.install(navigation::goposition_hook(),
                       [this](int x, int y, std::optional<double>, double timeout) {
                           note("walk " + std::to_string(x) + "," + std::to_string(y) + " " +
                                std::to_string(static_cast<int>(timeout)));
                           if (on_walk) return on_walk(x, y);
                           place(x, y);
                           return true;
                       });
        seams_.install(navigation::walk_off_map_hook(), [this](const std::string& dir, double timeout) {
            note("edge " + dir + " " + std::to_string(static_cast<int>(timeout)));
            if (on_edge) on_edge(dir);
            return true;
        });
        seams_.install(actions::set_fusion_beast_hook(), [this](bool m) {
            note(m ? "mount" : "dismount");
            if (mount_throws) throw RuntimeError("panel gone");
            return m ? mount_answer : true;
        });
        seams_.install(combat::arm_single_target_hook(), [this] { note("worker on"); });
        seams_.install(travel::travel_to_hook(), [this](const travel::MapRef& dest, double, int) {
            note("travel " + dest.repr());
            if (on_travel) return on_travel(dest);
            return false;
        });
        seams_.install(restock::auto_restock_once_hook(), [this](const restock::RestockArgs& a) {
            restocks.push_back(a);
            note("restock " + a.npc_map.value_or("?"));
            return true;
        });
        combat::disable_single_target_attack();
        combat::enable_attack();
        shared_state::death_recovering().clear();
        place(0, 0);
    }
    void TearDown() override {
        seams_.restore_all();
        shared_state::death_recovering().clear();
        combat::disable_single_target_attack();
        combat::enable_attack();
        shared_state::reset_position();
        LoggerTest::TearDown();
    }

    static void place(int x, int y) {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
    }
    static TilePos tile() { return shared_state::current_position(); }
    void note(const std::string& what) { calls.push_back(what); }
    // The calls of one kind ("walk", "key", ...), in order.
    std::vector<std::string> calls_of(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(kind + " ", 0) == 0 || c == kind) out.push_back(c);
        return out;
    }
    // Lines the farmer logged under "chain", without the tag.
    std::vector<std::string> chain_lines() const {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (auto at = l.find("[chain] "); at != std::string::npos) out.push_back(text::strip(l.substr(at + 8)));
        return out;
    }
    // The game on a map: its id (none: unreadable) and its announced name.
    void stand_on(std::optional<long long> id, std::string name) {
        game_id = id;
        game_name = std::move(name);
    }

    // Edge walks cross line_chain()'s exits: the direction walked off the current map leads on.
    void edges_cross_the_line() {
        on_edge = [this](const std::string& dir) {
            static const std::map<std::pair<long long, std::string>, std::pair<long long, const char*>> next = {
                {{1, "east"}, {2, "Field"}}, {{2, "west"}, {1, "Town"}}, {{2, "north"}, {3, "Farm"}},
                {{3, "south"}, {2, "Field"}}};
            if (!game_id) return;
            if (auto it = next.find({*game_id, dir}); it != next.end()) stand_on(it->second.first, it->second.second);
        };
    }

    std::optional<long long> game_id;
    std::string game_name;
    std::function<void(const std::string& key)> on_key;
    std::function<bool(int x, int y)> on_walk;
    std::function<void(const std::string& dir)> on_edge;
    std::function<bool(const travel::MapRef& dest)> on_travel;
    bool mount_answer = true;
    bool mount_throws = false;
    std::vector<std::string> calls;
    std::vector<restock::RestockArgs> restocks;
    Seams seams_;
};

}  // namespace corvel::testing
