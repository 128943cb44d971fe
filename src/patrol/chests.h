#pragma once
// Chests in view are opened first during mob hunting: the picker records the nearest one that is
// not banned as pending, and the patrol walks there and opens it (Enter, 0.8 s, Enter). A chest
// still in view after three tries is left alone for two minutes, so the patrol cannot spin on a
// chest it cannot reach. Everything runs on the patrol's thread.
//
//   patrol::update_nearest_chest(snap.chests, pi, pj, px, py, scale, now, bounds);   // the picker
//   if (patrol::last_chest_tile()) patrol::go_open_chest(region);                   // the patrol
#include <optional>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "base/tiles.h"
#include "wire/types.h"

namespace corvel::patrol {

inline constexpr int CHEST_FAIL_LIMIT = 3;
inline constexpr double CHEST_BLACKLIST_SEC = 120.0;

void update_nearest_chest(const std::vector<wire::ChestEntry>& chests, double pi, double pj, double px, double py,
                          double scale, double now, const std::optional<TileRect>& bounds = std::nullopt);
std::optional<long long> last_chest_id();
// No chest pending (the picker, when it has no snapshot or no position).
void clear_pending_chest();

// The pauses of the opening (0.8 s between the presses, 1.0 s after). Fallback: a plain sleep.
Hook<void(double seconds)>& chest_pause_hook();

// Tries made on a chest while it stayed in view, and its ban's expiry (0.0: none).
int chest_fail_count(long long id);
double chest_ban_expiry(long long id);
// Forgets every chest (tests; the process keeps them otherwise).
void reset_chests_for_tests();

}  // namespace corvel::patrol
