#pragma once
// The hunt's short memories of what it cannot kill: bans on entity ids, bans on monster names, and
// per id the hunt legs that ended without a kill. Arriving is not success: a walk to an entity the
// character already stands on returns at once with arrival, so an entity that never dies at its feet
// would be picked on every pass without end; arrivals count on the looser limit.
//
//   patrol::hunt_skip_id(target_id);                 // the fight deals no damage: 60 s
//   if (patrol::id_banned(m.id, now) || patrol::name_blacklisted(m.name)) continue;
//   patrol::hunt_note_result(last_id, killed, arrived);
#include <optional>
#include <string_view>

namespace corvel::patrol {

inline constexpr double HUNT_BLACKLIST_SEC = 60.0;
inline constexpr double HUNT_NAME_BLACKLIST_SEC = 180.0;
inline constexpr int HUNT_FAIL_LIMIT = 3;
inline constexpr int HUNT_ARRIVED_NO_KILL_LIMIT = 6;

// A later ban replaces an earlier one, also a longer one.
void hunt_skip_id(std::optional<long long> mob_id, std::optional<double> secs = std::nullopt);
void hunt_skip_name(std::optional<std::string_view> name, std::optional<double> secs = std::nullopt);
// True while a ban on the normalised name lasts; an expired entry is removed.
bool name_blacklisted(std::optional<std::string_view> name);
// True when the id's ban expires after now (the reader's own reading of the clock).
bool id_banned(long long mob_id, double now);
void hunt_note_result(std::optional<long long> mob_id, bool killed, bool arrived);

// The hunt reset empties the name bans.
void clear_name_bans();
// The stored count of an id (0 when none) and its ban expiry (0.0 when none): for the picker's log
// and for tests.
int hunt_fail_count(long long mob_id);
double id_ban_expiry(long long mob_id);
// Forgets every ban and count (tests).
void reset_bans_for_tests();

}  // namespace corvel::patrol
