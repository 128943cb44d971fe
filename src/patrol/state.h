#pragma once
// The patrol module's constants and the state its areas share for the life of the process.
//
//   auto zones = internal::state().hazard_zones.load();   // a reader never waits: an immutable list
//   internal::state().hazard_running.store(true);
//
// One rule for the whole module, because several threads touch it (the farm script's patrol, the
// speech push thread, the hazard poller, the combat worker, the health thread):
//   - scalars are atomics;
//   - lists another thread reads are published whole as immutable snapshots (an atomic shared
//     pointer swapped on every change), so a reader on the push thread never waits for a writer;
//   - texts, maps and callables sit under a short mutex of their own, held only to copy or replace.
// Creating the state reads no setting, touches no file and starts no thread. Farm scripts run one
// after another in one process, so nothing here is reset unless a run's reset says so.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/sync.h"
#include "base/threads.h"
#include "base/tiles.h"
#include "patrol/hot_buckets.h"
#include "patrol/zone_lanes.h"

namespace corvel::patrol {

// Tiles added around a hazard rectangle when judging whether a monster stands in it; also the base
// of the escape margin.
inline constexpr int HAZARD_TARGET_PAD = 5;
// Cost added to an escape side whose way out is a learned wall.
inline constexpr int WALL_PENALTY = 12;
// The longest leg of a relocation lap, in tiles.
inline constexpr int RELOCATE_HOP = 30;
// The shortest time one turn of the patrol loop may take, in seconds.
inline constexpr double LOOP_FLOOR_SEC = 0.05;

// Where the heat-map files live: the root folder's scripts/wall, the map-data folder the wall and
// spawn files share. A path only; nothing creates the folder until a heat map is first written.
std::filesystem::path hot_dir();

// One registered elite preference: the exclusive elite rectangles of a region, ascending, and the
// rotation counter (the rectangle to lead with next is i modulo their number).
struct ElitePreference {
    std::vector<TileRect> rects;
    long long i = 0;
    bool operator==(const ElitePreference&) const = default;
};

// The one open hunt approach: the target's id as text and the walk's length in tiles when it began.
struct HuntApproach {
    std::string id;
    long long tiles = 0;
    bool operator==(const HuntApproach&) const = default;
};

// Kills noted on a region's exclusive elite ground and elsewhere on it.
struct EliteTally {
    std::atomic<long long> inside{0};
    std::atomic<long long> outside{0};
};

namespace internal {

using TileRects = std::vector<TileRect>;

struct State {
    // ---- hazards ----
    // The armed hazard rectangles; arming publishes a new list holding the old ones and the new.
    std::atomic<std::shared_ptr<const TileRects>> hazard_zones{std::make_shared<const TileRects>()};
    // The same list as plain pointers for the position trigger, which runs for every spoken position
    // line, with its lanes for the quick "in any zone?" test: every list ever published is kept
    // (arming happens a few times a run), so neither pointer dangles.
    struct PublishedZones {
        std::shared_ptr<const TileRects> list;
        ZoneLanes lanes;
    };
    std::atomic<const PublishedZones*> hazard_zones_now{nullptr};
    std::vector<std::unique_ptr<const PublishedZones>> hazard_zones_kept;  // under the zone writers' lock
    std::mutex hazard_thread_mu;  // only to copy or replace the pointer below
    std::shared_ptr<threads::Thread> hazard_thread;  // the poller, once started
    std::atomic<long long> hazard_poller_gen{0};     // raised by each poller start; an older poller ends
    std::atomic<bool> hazard_running{false};
    std::atomic<int> hazard_clearance{0};  // tiles past a rectangle's edge an escape must reach
    std::mutex hazard_region_mu;           // only to copy or replace the text below
    std::optional<std::string> hazard_region;  // the map the hazards are armed for
    // The same name lower-cased, published whole for the position trigger on the push thread.
    std::atomic<std::shared_ptr<const std::string>> hazard_region_lower;
    SingleFlight hazard_escape;            // one escape walk at a time; never waited for
    std::atomic<bool> hazard_combat_suppressed{false};
    std::atomic<bool> hazard_scale_warned{false};

    // ---- elite ground ----
    std::mutex elite_mu;  // only for one look-up or insertion in the two maps below
    std::map<std::string, ElitePreference> elite_prefer;  // key: region exactly as passed
    // Region key -> kills on its exclusive elite ground and elsewhere. The combat worker counts while
    // the patrol reads, so the counters are atomics; a node of a std::map never moves, so a counter
    // found under elite_mu is counted after it is released.
    std::map<std::string, EliteTally> elite_tally;

    // ---- kill heat map ----
    std::mutex hot_lock;  // the store and the dirty set; never re-entered
    std::unordered_map<std::string, HotspotMap> hot_store;  // region key -> its heat map
    std::set<std::string> hot_dirty;                        // region keys changed since the last good write
    std::set<std::string> hot_broken;  // keys whose file failed to load and still lies in the way
    std::map<std::string, double> hot_failed_at;  // key -> when its last write failed

    // ---- hunt ledger ----
    // Its own lock: the combat worker closes approaches while the patrol opens them.
    std::mutex ledger_mu;
    std::optional<HuntApproach> hunt_cur;
    std::map<long long, std::array<long long, 2>> hunt_ledger;  // band -> [won, lost], ascending
    long long hunt_abandoned = 0;

    // ---- patrol loop ----
    std::mutex stop_when_mu;  // only to copy or replace the callable below
    std::function<bool()> active_stop_when;  // the running farm_patrol call's stop condition
    std::atomic<long long> active_farm_id{0};  // the running call's farm map id; 0: none known

    // ---- relocation request ----
    std::mutex relocate_mu;  // only for one exchange of the text below
    std::string relocate_requested;  // "" when nothing is pending
};

// The one instance, created on first use and never destroyed (daemon threads may use it at exit).
State& state();

}  // namespace internal
}  // namespace corvel::patrol
