#pragma once
// Goals that cannot be stood on (shop keepers, clerks and chests sit on solid tiles): a per-map memory
// of goals the walker failed to reach, and from the second failure on the nearest tile around the goal
// that is walkable and has a route from where the character stands.
//
//   auto [gx, gy] = substitute_if_unreachable(x, y);   // before planning a walk
//   arrived ? note_reached(gx, gy) : note_unreachable(gx, gy);
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/astar.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int UNREACHABLE_AFTER = 2;
inline constexpr std::size_t UNREACHABLE_KEEP = 400;
inline constexpr std::size_t UNREACHABLE_TRIM = 200;
inline constexpr int RING_RADIUS = 6;
inline constexpr std::size_t RING_TRIES = 12;

void note_unreachable(int x, int y);
void note_reached(int x, int y);
// The goal, or its substitute once it has failed twice on the current map.
TilePos substitute_if_unreachable(int x, int y);
// The same decision with the goal's own text forms for the console line; none: walk to the goal.
std::optional<TilePos> substitute_for(int x, int y, std::string_view x_text, std::string_view y_text);
// `_nearest_reachable`: ring by ring (Chebyshev 1..radius) around (x, y), the candidates nearest the
// character first, at most 12 a ring; a candidate next to the character needs no route.
std::optional<TilePos> nearest_reachable(int from_x, int from_y, int x, int y, const TileSet* blocked = nullptr,
                                         int radius = RING_RADIUS);

// Empties the memory (the per-run reset).
void reset_unreachable();

struct UnreachableEntry {
    std::string map;
    int x = 0;
    int y = 0;
    int count = 0;
};
// The memory in the order its goals first entered it.
std::vector<UnreachableEntry> unreachable_entries();
int unreachable_count(const std::string& map, int x, int y);

}  // namespace corvel::navigation
