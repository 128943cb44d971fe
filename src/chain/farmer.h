#pragma once
// ChainFarmer: one chain farming run. It walks the chain's maps between a hub (the restock city) and
// the target (the farm map) through checked crossings, hands the target to farm_patrol, restocks when
// supplies run low, returns after a death and leaves the monster maps before an auto-quit.
//
//   auto f = std::make_shared<chain::ChainFarmer>(chain::MARION, chain::southern());
//   f->run();                        // returns when the patrol returns; ScriptExit after the shutdown
//
// Journeys are single-flight through the journey lock: the patrol's hooks (enter_target, checkpoint)
// only try it, the return after a death and the auto-quit wait for it. Every other operation takes no
// lock of its own. Other modules are called directly (a script that rebinds corvel.<name> is not
// followed). Log tag "chain".
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/hook.h"
#include "base/sync.h"
#include "chain/table.h"

namespace corvel::chain {

// Crossing limits (seconds unless named otherwise).
inline constexpr double STAGING_WALK_TIMEOUT = 180.0;
inline constexpr double PASSAGE_WALK_TIMEOUT = 90.0;
inline constexpr int EXIT_APPROACHES = 4;
inline constexpr double EXIT_WALK_TIMEOUT = 160.0;
inline constexpr double EDGE_WALK_TIMEOUT = 15.0;
inline constexpr double CROSS_PROOF_WAIT = 6.0;
inline constexpr double CROSS_PROOF_POLL = 0.5;
// Arming and nudging.
inline constexpr const char* RADAR_KEY = "v";
inline constexpr const char* RADAR_ENEMIES = "enemies";
inline constexpr double ARM_KEY_PAUSE = 0.2;
inline constexpr const char* ATTACK_MODE_KEY = "b";
inline constexpr const char* ATTACK_MODE_COUNTER = "pacifist mode with counterattack";
inline constexpr double NUDGE_TIMEOUT = 8.0;
inline constexpr int NUDGE_STALE_LIMIT = 4;
inline constexpr double NUDGE_PAUSE = 0.15;
// The lock waits of the return after a death and of the auto-quit check the abort this often.
inline constexpr double JOURNEY_LOCK_SLICE = 0.5;

inline constexpr const char* AUTO_QUIT_SETTING = "auto_quit_requested";
inline constexpr const char* SAY_RESTOCK = "Restock needed. Walking the chain to the city.";
inline constexpr const char* SAY_RESURRECT = "Back from death. Returning to the farm chain.";
inline constexpr const char* SAY_AUTO_QUIT = "Auto quit requested. Leaving the farm chain before closing.";
inline constexpr const char* AUTO_QUIT_EXIT = "auto-quit";

class ChainFarmer : public std::enable_shared_from_this<ChainFarmer> {
public:
    // KeyError("hub") for a table with neither a non-empty `hubs` nor a `hub`; nothing else is checked.
    ChainFarmer(MapName target, std::shared_ptr<const ChainTable> chain,
                const std::vector<MapName>& return_combat_maps = {});
    ChainFarmer(const ChainFarmer&) = delete;
    ChainFarmer& operator=(const ChainFarmer&) = delete;

    const MapName t;                             // the target
    const std::shared_ptr<const ChainTable> c;   // held, never copied
    const std::vector<MapName> hubs;             // the primary hub first
    const std::set<MapName> return_combat;       // walked back armed and on foot

    // `_hub`: the hub the next journey uses.
    MapName hub() const;
    void set_hub(const MapName& h);
    Lock& journey_lock() { return journey_lock_; }

    // ---- routes, hubs and map identity ----
    std::vector<MapName> route_for(const MapName& hub) const;  // a copy: the hub first, the target last
    // The hub's keyword set (per hub when the table keys them so, else the one set), as stored.
    const KeywordSet& restock_params() const;
    MapName pick_hub() const;          // the nearer hub while on the target, else the hub in use
    MapName pick_hub_on_farm() const;  // Manhattan distance to each hub's farm-side exit
    std::optional<long long> map_id() const;
    bool on(const MapName& name) const;
    bool on_another_map(const MapName& src, const MapName& dst) const;
    std::optional<MapName> where() const;
    void load_walls(const MapName& name) const;

    // ---- arming, mounting and nudging ----
    void arm() const;
    void disarm() const;
    bool mount() const;
    void dismount() const;
    bool nudge_exact(int x, int y, double timeout = NUDGE_TIMEOUT) const;

    // ---- crossings and journeys ----
    bool cross(const MapName& src, const MapName& dst) const;
    // The caller holds the journey lock.
    bool walk_route(bool upward);
    bool enter_target();

    // ---- restock, death and leaving ----
    bool needs_restock() const;
    bool checkpoint();
    void on_resurrect();
    [[noreturn]] void leave_and_quit();

    // ---- the run ----
    void run();

private:
    void take_journey_lock();  // waits, checking the abort between slices

    mutable std::mutex hub_mu_;  // leaf: `_hub` is read by the patrol's and the recovery's threads
    MapName hub_;
    Lock journey_lock_;
};

// What a journey does before one crossing. Upward: disarmed, and mounted unless the leg arrives at the
// farm. Downward: armed on foot from a return-combat map, else disarmed and mounted.
enum class LegPolicy { disarm_and_mount, disarm_only, dismount_and_arm };
LegPolicy leg_policy(bool upward, bool arrives_at_target, bool src_returns_armed);

// The circuit walked out and back: the points, then the inner points in reverse (2n - 2 for n >= 2).
std::vector<TilePos> ping_pong(const std::vector<TilePos>& points);

// The script entries: each picks its table, makes a farmer and runs it.
void run_southern_farming(const MapName& target, const std::vector<MapName>& return_combat_maps = {});
void run_skeleton_farming(const std::vector<MapName>& return_combat_maps = {});
void run_central_farming(const MapName& target, const std::vector<MapName>& return_combat_maps = {});

// The obstacle words the shutdown forgets live in the package (above). Fallback: nothing to clear.
Hook<void()>& clear_obstacles_hook();
}  // namespace corvel::chain
