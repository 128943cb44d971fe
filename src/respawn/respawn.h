#pragma once
// The spawn clock: where and when the monsters of a map respawn, learned from the entity snapshots the
// patrol takes anyway and from the combat worker's confirmed kills, kept per map and carried over runs
// in "<canon region>.spawns.json" in the map-data folder.
//
//   respawn::observe(snap->mobs, x, y, snap->self.wx, snap->self.wy, scale, map);  // every picker pass
//   respawn::note_kill_confirmed(-9, map);                                         // a fight won
//   for (auto& p : respawn::due_points(map)) walk_to(p.x, p.y);                    // a drought route
//   if (auto camp = respawn::best_camp(map, 30, {"totem"})) stand_at(camp->cx, camp->cy);
//
// A monster of a spawn point carries a small negative entity id that stays with that point and its
// species, so one negative id is one spawn slot. One non-re-entrant lock guards the store and the
// telemetry counters; the spawns file is read once per map per process and written at most once a
// minute, and what changed since the last write is written by the exit routine.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/types.h"

namespace corvel::respawn {

inline constexpr int MIN_SAMPLES = 3;             // samples a clock needs (own or a species' pool)
inline constexpr std::size_t MAX_SAMPLES = 12;    // newest values kept per list
inline constexpr double NO_CLOCK_MAX_WAIT = 300.0;  // longest accepted sample; assumed clock at give-up
inline constexpr double REKILL_HARVEST_MAX = 900.0; // longest accepted re-kill bound
inline constexpr int ABSENT_SCANS = 3;            // missing in-vision scans before a death is inferred
inline constexpr double VISION_RELIABLE = 40.0;   // tiles within which a snapshot surely shows a slot
inline constexpr double TILE_EPS = 6.0;           // tiles within which a reappearance is on the point
inline constexpr double SAVE_EVERY = 60.0;        // least seconds between two saves of one map
inline constexpr long long SEEN_COUNT_LIMIT = 1'000'000'000'000'000LL;  // a stored seen_count beyond: refused

// One learned spawn point, keyed by its monster's negative entity id.
struct SpawnSlot {
    std::string name;                  // the species as last seen, stripped
    double tile_x = 0.0, tile_y = 0.0;  // the estimated spawn point in fractional tiles
    std::vector<double> samples;       // measured respawn delays, oldest first
    std::vector<double> rekill;        // upper bounds on the period, oldest first
    long long seen_count = 0;
    // Presence state of this run: never saved, cleared by reset().
    double last_seen = 0.0;            // 0.0: not seen since the load or the reset
    int absent = 0;
    std::optional<double> died_at;
    bool vanished = false;
    std::optional<double> last_kill_at;  // kept across runs of one process
    std::optional<double> no_spawn_at;
    bool operator==(const SpawnSlot&) const = default;
};

// A spawn point due to respawn: its tile rounded, seconds until the predicted respawn (0.0 overdue).
struct DuePoint {
    long long x = 0, y = 0;
    double eta = 0.0;
    std::string name;
    bool operator==(const DuePoint&) const = default;
};

// The densest regenerating cluster: the mean tile of its slots, kills per hour, member count.
struct CampSite {
    long long cx = 0, cy = 0;
    double rate_per_hour = 0.0;
    long long n_slots = 0;
    bool operator==(const CampSite&) const = default;
};

// How well the clock works since the last reset, over all maps.
struct Telemetry {
    long long predictions = 0;  // respawns predicted (a kill or an inferred death of a clocked slot)
    long long confirmed = 0;    // predictions tested against an observed respawn
    std::vector<double> errors; // measured minus predicted, at most 200
    long long unobserved = 0;   // deaths given up unseen
    long long due_routes = 0;   // drought routes sent to due points
    bool operator==(const Telemetry&) const = default;
};

// One monster of a snapshot as observation reads it.
struct Sighting {
    long long id = 0;
    std::string_view name;
    double wx = 0.0, wy = 0.0;
};

// ---- Feeding the clock ------------------------------------------------------------------------

// One snapshot of monsters: px, py the character's tile, pi, pj its world position, scale world
// units per tile. Records sightings, infers deaths from absence, turns respawns into samples or
// bounds, gives up stale deaths, saves on the store's cadence and logs the telemetry lines.
// An empty region or a scale <= 0 does nothing.
void observe(std::span<const wire::MobEntry> mobs, double px, double py, double pi, double pj, double scale,
             std::string_view region);
void observe(std::span<const Sighting> mobs, double px, double py, double pi, double pj, double scale,
             std::string_view region);

// The combat worker, once per fight it counts as a kill of a bound entity: the exact death time of the
// slot and, with an earlier kill of it, a re-kill bound. A slot never observed: nothing.
void note_kill_confirmed(std::optional<long long> eid, std::string_view region);
// The slot id of a value given as text ("-9"); none when it is no integer.
std::optional<long long> slot_id_of_text(std::string_view text);

// ---- Answers -----------------------------------------------------------------------------------

// Slots whose death is known, that have a clock and respawn within horizon seconds, soonest first
// (equal etas in store order). Does not read the map's file.
std::vector<DuePoint> due_points(std::string_view region, double horizon = 60.0, std::size_t max_points = 4);
// The window (2 * max(5, window / 2) + 1 tiles square) around a slot that regenerates the most kills
// per hour; slots whose lower-cased name holds a fragment are left out. Reads the map's file.
std::optional<CampSite> best_camp(std::string_view region, long long window = 30,
                                  const std::vector<std::string>& exclude_names = {});
// "<n> spawn points known, <clocked> with a clock, <dead> awaiting respawn"
std::string stats(std::string_view region);
// A drought route went to due points.
void note_due_route();

// ---- Run life ----------------------------------------------------------------------------------

// Start of every run: every slot's presence state cleared (learned fields, last kills and load and
// save marks kept) and the telemetry zeroed.
void reset();
// The exit routine: writes every map changed since its last save. Never throws.
void save_at_exit();

// ---- The module's own steps, for the binding and tests -----------------------------------------

namespace detail {

std::string canon_region(std::string_view region);
// The map's file, or none when the name cannot be a file name inside the map-data folder.
std::optional<std::string> spawns_path(std::string_view region);

// Clock ladder on a map's slots (own median, tightest re-kill bound, the species' pooled median).
std::optional<double> species_clock(const std::vector<std::pair<long long, SpawnSlot>>& slots,
                                    std::string_view name);
std::optional<double> clock_for(const std::vector<std::pair<long long, SpawnSlot>>& slots, const SpawnSlot& s);
// Sort ascending, element at n / 2.
double upper_median(std::vector<double> values);

std::string verdict_line();
std::string census_line(std::string_view region);
// The spawns file text of a map's slots (thin slots left out).
std::string encode_spawns(const std::vector<std::pair<long long, SpawnSlot>>& slots);

// Take the lock and run the load or the save as observation does.
void load_region(const std::string& region);
void save_region(const std::string& region, bool force = false);

// Copies under the lock.
std::vector<std::pair<long long, SpawnSlot>> slots_of(std::string_view canon_region);
std::vector<std::string> regions();
bool loaded(std::string_view canon_region);
Telemetry telemetry();
// Tests: put a map's slots in place (loaded mark set, so no file is read) and the counters.
void set_slots(const std::string& canon_region, std::vector<std::pair<long long, SpawnSlot>> slots);
void set_telemetry(const Telemetry& t);
// Tests: forget everything, as in a fresh process.
void reset_for_tests();

}  // namespace detail

// Sets the hooks of lower modules that this module answers. Idempotent.
void install_hooks();

}  // namespace corvel::respawn
