#pragma once
// Hazard zones: the rectangles a farm script declares where standing hurts the character, the
// questions the rest of the system asks of them, and the arming of the reflex that walks the
// character out (the poller thread; the position trigger acts only while armed).
//
//   enable_hazard_escape({zone(1.9, 5, "7", 8)}, 1.5, 0LL, "Reed Marsh");  // stored as (1, 5, 7, 8)
//   if (auto z = hazard_of(x, y)) ...        // the first armed zone holding the tile
//   auto rects = hazard_rects(map_name);     // the planner's copy for one map
//
// Readers never wait: the armed list is published whole as an immutable snapshot.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/threads.h"
#include "base/tiles.h"

namespace corvel::patrol {

// A value the script passed that cannot be read as a number at all (its kind and text, as the
// conversion reported them).
struct UnreadableValue {
    std::string kind;
    std::string message;
};
// One zone or clearance value as the script gave it; read as Python's int() reads it.
using ZoneValue = std::variant<long long, double, std::string, UnreadableValue>;
// One zone as given: its values, or why it is not a sequence of values.
struct ZoneArg {
    std::vector<ZoneValue> values;
    std::optional<UnreadableValue> unreadable;
};

// int() of one value: a fraction cut toward zero, text a whole number (blanks around it allowed).
// Throws ValueError (or the kind of an unreadable value); OverflowError outside the tile range.
int zone_int(const ZoneValue& v);

// Arms zones (appended in order, never merged), raises the clearance to at least `clearance`, keeps
// a non-empty region, logs the armed set and starts the poller when none is alive. A zone that is not
// four values, or a value that is no whole number, fails the call there: the zones before it stay.
void enable_hazard_escape(const std::vector<ZoneArg>& zones, double interval = 1.5,
                          const ZoneValue& clearance = 0LL, const std::optional<std::string>& region = std::nullopt);
// Disarms the reflex; the zones stay for the planner and the picker until the run's reset.
void disable_hazard_escape();

// The zones for map `region`: none when both it and the armed region are named and differ (trimmed,
// lower-cased); otherwise a copy of every armed zone.
std::vector<TileRect> hazard_rects(const std::optional<std::string>& region = std::nullopt);
// The first armed zone, in arming order, that holds the tile.
std::optional<TileRect> hazard_of(long long x, long long y);
// Whether a monster at world (wx, wy) stands inside a zone widened by `pad` tiles, its tile being
// (px, py) + (w - p) / scale rounded half to even. False without zones, without a scale (which is
// logged once per process) and for a monster without both coordinates.
bool mob_in_hazard_at(std::optional<double> wx, std::optional<double> wy, double pi, double pj, double px, double py, std::optional<double> scale,
                      int pad);

// The module state, read whole.
std::shared_ptr<const std::vector<TileRect>> armed_zones();
// The armed list and its lanes for a reader that must not pay for a shared pointer (the push
// thread's trigger); valid for the life of the process.
const std::vector<TileRect>& armed_zones_now();
bool in_any_zone_now(int x, int y);
// Replaces the armed list as one change (arming and the reset do; tests and benchmarks may).
void publish_zones(std::shared_ptr<const std::vector<TileRect>> zones);
int hazard_clearance();
std::optional<std::string> hazard_region();
bool hazard_running();
std::shared_ptr<threads::Thread> hazard_thread();
bool hazard_combat_suppressed();
void set_hazard_combat_suppressed(bool on);
bool hazard_scale_warned();

// The arming line: "escape armed: zones=[(1, 5, 7, 8)] clearance=0 region=None".
std::string armed_line(const std::vector<TileRect>& zones, int clearance, const std::optional<std::string>& region);
// A rectangle as "(x0, x1, y0, y1)".
std::string rect_text(const TileRect& r);

}  // namespace corvel::patrol
