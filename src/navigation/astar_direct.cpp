#include "navigation/astar_direct.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace corvel::navigation::astar_detail {

namespace {

std::uint64_t low_bits(long long n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// How many tiles of row y are open in a row, from x stepping `step` (+1 or -1), at most `limit`.
long long open_run_x(const PlanGrid& grid, long long x, long long y, int step, long long limit) {
    long long run = 0;
    while (run < limit) {
        const long long n = std::min<long long>(64, limit - run);
        if (step > 0) {
            const std::uint64_t blocked = grid.row_window(x + run, y) & low_bits(n);
            if (blocked) return run + __builtin_ctzll(blocked);
        } else {
            // Tiles x - run - n + 1 .. x - run, the nearest one in bit n - 1.
            const std::uint64_t blocked = grid.row_window(x - run - n + 1, y) & low_bits(n);
            if (blocked) return run + (n - 1 - (63 - __builtin_clzll(blocked)));
        }
        run += n;
    }
    return run;
}

long long open_run_y(const PlanGrid& grid, long long x, long long y, int step, long long limit) {
    long long run = 0;
    while (run < limit && !grid.blocked(static_cast<int>(x), static_cast<int>(y + step * run))) ++run;
    return run;
}

// Step order of the search: (0, 1), (1, 0), (0, -1), (-1, 0).
int step_index(int dx, int dy) { return dy == 1 ? 0 : dx == 1 ? 1 : dy == -1 ? 2 : 3; }

}  // namespace

std::optional<DirectRoute> direct_route(const PlanGrid& grid, int sx, int sy, int tx, int ty) {
    const long long a = std::llabs(static_cast<long long>(tx) - sx), b = std::llabs(static_cast<long long>(ty) - sy);
    if (a + b == 0) return std::nullopt;
    const int ux = tx > sx ? 1 : -1, uy = ty > sy ? 1 : -1;
    // The straight runs from the start toward the goal (no turn yet).
    const long long run_x = a > 0 ? open_run_x(grid, sx + ux, sy, ux, a) : 0;
    const long long run_y = b > 0 ? open_run_y(grid, sx, sy + uy, uy, b) : 0;
    if (a == 0 || b == 0) {
        // Along one line: the start, the run up to the goal, the goal.
        if ((a == 0 ? run_y : run_x) < a + b) return std::nullopt;
        return DirectRoute{{TilePos{tx, ty}}, a + b + 1};
    }

    // One turn off the x run: columns going toward the goal row while they stay open. `alive` holds the
    // columns of the x run (bit k: tile xlo + k) still open up to the current row.
    long long one_turn = 0;
    bool x_then_y = false;  // the goal entered by a y step after the x run
    if (run_x > 0) {
        const long long xlo = ux > 0 ? sx + 1 : sx - run_x;
        std::vector<std::uint64_t> alive(static_cast<std::size_t>((run_x + 63) / 64), ~std::uint64_t{0});
        alive.back() = low_bits(run_x - 64 * (static_cast<long long>(alive.size()) - 1));
        for (long long v = 1; v <= b; ++v) {
            const long long y = sy + uy * v;
            bool any = false;
            for (std::size_t w = 0; w < alive.size(); ++w) {
                alive[w] &= ~grid.row_window(xlo + 64 * static_cast<long long>(w), y);
                one_turn += __builtin_popcountll(alive[w]);
                any = any || alive[w] != 0;
            }
            if (!any) break;
            if (v == b && run_x == a) {
                const long long k = tx - xlo;
                x_then_y = (alive[static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1u;
            }
        }
    }
    // One turn off the y run: rows going toward the goal column while they stay open.
    bool y_then_x = false;  // the goal entered by an x step after the y run
    for (long long v = 1; v <= run_y; ++v) {
        const long long run = open_run_x(grid, sx + ux, sy + uy * v, ux, a);
        one_turn += run;
        if (v == b) y_then_x = run == a;
    }
    if (!x_then_y && !y_then_x) return std::nullopt;

    // Of two one-turn routes, the search ends with the one whose goal state was pushed first. Walking
    // both back in step, the first leg's end has no turn yet, so the route with the longer first leg
    // reaches a turnless state first and wins; with legs of equal length both go back to the start,
    // whose first step comes earlier in the step order.
    bool x_first = x_then_y;
    if (x_then_y && y_then_x) x_first = a != b ? a > b : step_index(ux, 0) < step_index(0, uy);
    const int goal_states = (x_then_y ? 1 : 0) + (y_then_x ? 1 : 0);
    DirectRoute out;
    out.corners = {x_first ? TilePos{tx, sy} : TilePos{sx, ty}, TilePos{tx, ty}};
    // The start, the runs, the one-turn states short of the goal, and the goal.
    out.expanded = 1 + run_x + run_y + (one_turn - goal_states) + 1;
    return out;
}

}  // namespace corvel::navigation::astar_detail
