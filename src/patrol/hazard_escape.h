#pragma once
// The hazard escape walk: out of a zone on foot, holding one direction key at a time. It halts the
// patrol's walking, turns attacks off, ranks the zone's four sides by what crossing each costs,
// walks toward the cheapest, turns to the next side after four unchanged samples, and ends once
// clear of the zone by the margin, after 20 s, or when hazard escape is disarmed. Whatever ends it,
// the key comes up, the walk pause is let go and combat is judged again; a clear verdict tells the
// patrol's walk hook to drop the leg that led in. One escape at a time: a second returns at once.
//
//   auto sides = escape_sides(z, x, y);   // [("south", 0), ("west", 10), ...], cheapest first
//   do_escape(z, x, y);                   // the escape thread's body, or the poller's
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

inline constexpr double ESCAPE_DEADLINE_SEC = 20.0;
inline constexpr double ESCAPE_SAMPLE_PAUSE = 0.25;
inline constexpr int ESCAPE_STUCK_SAMPLES = 4;
inline constexpr const char* ESCAPE_BAIL_TEXT = "escaped a hazard \u2014 dropping the walk that led into it";

// One side of a zone and the signed distance from the position to its edge (negative beyond it).
using EscapeSide = std::pair<std::string, int>;
// Whether the tile is a wall, as the wall model answers; may throw.
using WallProbe = std::function<bool(int x, int y)>;

// The four sides, cheapest to cross first: cost = max(0, distance) + WALL_PENALTY when the probe tile
// clearance + 2 beyond that edge (in the position's row or column) is a wall. A probe that throws
// counts every side as open. Ties keep the order west, east, north, south.
std::vector<EscapeSide> escape_sides(const TileRect& z, int x, int y, int clearance, const WallProbe& probe);
// The same with the armed clearance and the current wall model.
std::vector<EscapeSide> escape_sides(const TileRect& z, int x, int y);
// The direction key of a side ("a", "d", "w", "s").
std::string escape_key(const std::string& side);

// How far past an edge counts as out: max(clearance, HAZARD_TARGET_PAD + 3).
double escape_margin(int clearance);
double escape_margin();
// Whether (px, py) lies beyond the zone grown by the margin.
bool escaped(const TileRect& z, int px, int py, double margin);

// The walk from the zone z, triggered at (x, y). Returns at once while another escape walks. An
// error inside it reaches the caller after the wrap-up.
void do_escape(const TileRect& z, int x, int y);

}  // namespace corvel::patrol
