#pragma once
// The wall recorder: a passive learner of what the character found out about each map -- tiles stood
// on, refused-step counts carried in learn files, and map exits -- kept per region in memory, written
// to "<region>.learn.json" in the map-data folder, and turned into tiles that routes must not cross.
//
//   enable_wall_recording("Reed Marsh");          // pin a region (or none: the current map)
//   record_walkable(x, y);                        // the walkers: every confirmed tile
//   note_map_change(old_map, new_map, TilePos{x, y});   // the tile left from is an exit
//   maybe_compile();                              // any loop, as often as it likes
//   auto avoid = route_avoid_tiles();             // planners: exits, declared strips, gates
//
// Recording is off until enable_wall_recording. The module never presses a key, never reads speech and
// takes no shared lock; its one lock (the recorder lock) is not re-entrant and is never held while a
// learn file is written. Learn files are replaced atomically; a region stays dirty until a write of it
// succeeded, and every dirty region is written at a run reset and at process exit.
//
// Region key: the wall file name the alias table holds for the map name (trimmed, lower-cased), else the
// name exactly as given. The queries take the key exactly as passed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/tiles.h"

namespace corvel::wall_recorder {

using corvel::TilePos;
using corvel::TilePosHash;
using corvel::WallRect;

using TileSet = std::unordered_set<TilePos, TilePosHash>;
// A tile set handed out read-only (a cached set may be shared by every caller).
using FrozenTiles = std::shared_ptr<const TileSet>;

using corvel::TileRect;

// The learned data of one region ("walkable", "blocked", "exits", as in the learn file).
struct RegionRecord {
    TileSet walkable;
    std::unordered_map<TilePos, long long, TilePosHash> blocked;  // refused-step count per tile
    TileSet exits;
    bool operator==(const RegionRecord&) const = default;
};

// The five settings, read afresh on every call; a value that is not an integer gives the default.
struct Tunables {
    long long promote = 2;            // wall_recorder_promote
    long long flush_secs = 30;        // wall_recorder_flush_secs
    long long compile_secs = 120;     // wall_recorder_compile_secs
    long long exit_dilate = 1;        // wall_recorder_exit_dilate
    long long walk_clear_radius = 0;  // wall_recorder_walk_clear_radius
};

// Installs the recorder's answers to navigation's hooks: the learned walkable tiles a wall load seeds,
// the live walls re-applied after it, the route-avoid and gate tiles, and the map-change note.
// Idempotent; package::load() calls it.
void install_hooks();

// ---- Recording (script API: enable_wall_recording, disable_wall_recording) ------------------------

// Turns recording on and pins `region` (none or empty: the current map, none while it is unknown);
// loads the region's learn file and, when live, lays its confident walls onto the wall list.
void enable_wall_recording(const std::optional<std::string>& region = std::nullopt, bool live = true);
// Saves the pinned region (errors ignored) and turns recording off; the pin stays.
void disable_wall_recording();
// A tile the character was confirmed to stand on (only while on the pinned region).
void record_walkable(int x, int y);
// A refused step: accepted and ignored (a refused step is as often a creature as a wall).
void record_blocked(int x, int y);
// The map changed; exit_tile is the last tile on the old map, when known.
void note_map_change(const std::optional<std::string>& old_map, const std::optional<std::string>& new_map,
                     const std::optional<TilePos>& exit_tile = std::nullopt);

// ---- Queries -----------------------------------------------------------------------------------

// Tiles stood on in this and earlier runs (reads the learn file the first time). Empty key: empty.
TileSet proven_walkable_for(const std::string& region);
// (min x, max x, min y, max y) of the walkable tiles held in memory; none without any.
std::optional<TileRect> walkable_bounds(const std::string& region);
TileSet walkable_tiles(const std::string& region);
// Every tile the recorder has an opinion on: walkable, blocked and exits.
TileSet explored_tiles(const std::string& region);
// The learned exits; with load, a region not in memory is read from its file first.
FrozenTiles exits_for(const std::string& region, bool load = false);

// ---- Avoid tiles (script API: declare_exit_region) ------------------------------------------------

// A strip of a map (corners in either order) that routes must not pass through, for the map named so
// ignoring case (no trimming, no aliases).
void declare_exit_region(const std::optional<std::string>& region, int x0, int x1, int y0, int y1);
// The gate tiles of a map (portals.json), by id or by anything map_id_for resolves. Cached per id.
FrozenTiles portal_tiles(long long map_id);
FrozenTiles portal_tiles(std::string_view map_name);
// The tiles of the current map that a route must not pass through: declared strips, gates and (while
// recording on the pinned region) the learned exits that lie on the edge of the walkable world.
FrozenTiles route_avoid_tiles();

// ---- Cadence and run reset (script API: compile_and_save, maybe_compile) ----------------------------

// Writes the region's learn file now (when dirty) and returns how many wall rectangles its confident
// blocked tiles make. None or empty: the pinned region. A region not in memory: 0, nothing read.
long long compile_and_save(const std::optional<std::string>& region = std::nullopt);
// Flushes the pinned region every wall_recorder_flush_secs and compiles it every
// wall_recorder_compile_secs; cheap when nothing is due.
void maybe_compile();
// The per-run reset: off, unpinned, live, no last map change; then every dirty region is written.
void reset_run_state();
// The exit routine: writes every dirty region. Never throws.
void flush_at_exit();

// ---- The module's own operations ----------------------------------------------------------------

namespace detail {

Tunables tunables();
RegionRecord blank();
// The region key of a map name; none and "" come back unchanged.
std::optional<std::string> canon(const std::optional<std::string>& region);
std::string canon(const std::string& region);
// The setting wall_recorder_exit_deny: "x0-x1 y0-y1; x y; ..." (malformed parts skipped).
std::vector<TileRect> exit_deny_rects();

// The map-data folder joined with region + suffix.
std::string learn_path(const std::string& region, std::string_view suffix = "");
// Fills the store from the region's learn file unless the region is there already (takes the lock).
void load_region(const std::string& region);
// Writes the region's record when it is dirty. The dirty mark is cleared only after the write
// succeeded (and only when nothing changed meanwhile). Must not be called with the lock held.
void flush_json(const std::string& region);
// Every region that is dirty, in key order, each guarded.
void flush_all_dirty();
// Creates the map-data folder and replaces path with text atomically; returns false on failure.
// Prints "[wall_recorder] WRITE FAILED for <path>: <error>" at the first failure of a spell and
// "[wall_recorder] WRITE RECOVERED for <path>" at the write that ends it.
bool atomic_write(const std::string& path, std::string_view text);

// The learn file's text for a record (one line of compact JSON, non-ASCII escaped).
std::string encode_learn_file(const std::string& region, const RegionRecord& rec, double updated);
// The record of a learn file's readable entries (`dropped`, when given, counts the entries left out);
// none when nothing of the file can be read (not UTF-8, not JSON, no object at the top).
std::optional<RegionRecord> decode_learn_file(std::string_view bytes, int* dropped = nullptr);

// Live walls on the wall list (see navigation/live_walls.h for the list side).
void apply_live(const std::string& region);  // takes the lock
void reapply_after_load(const std::string& filename);

FrozenTiles declared_avoid_tiles(const std::optional<std::string>& region);
FrozenTiles frontier_only(const FrozenTiles& learned);
bool on_pinned_region();

// ---- State, for the binding and tests ----

bool enabled();
bool live();
std::optional<std::string> region();
bool exit_registered();
void set_exit_registered();
double last_flush();
std::unordered_map<std::string, double> last_compile();
struct Transition {
    std::optional<std::string> old_key;
    std::optional<std::string> new_key;
    double time = 0.0;
};
Transition last_transition();
// Copies of the store and the dirty marks.
std::unordered_map<std::string, RegionRecord> store();
std::unordered_map<std::string, bool> dirty();
std::unordered_map<std::string, std::vector<TileRect>> declared_avoid();

// Tests: forget everything (store, marks, cadence, strips, caches) as in a fresh process.
void reset_for_tests();

}  // namespace detail

}  // namespace corvel::wall_recorder
