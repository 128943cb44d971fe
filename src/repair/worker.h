#pragma once
// One repair run on the calling thread, and the per-item back-off built on its outcomes.
//
//   repair::repair_running().set();
//   bool ok = repair::do_repair("6", 2, "Honor Pendant");   // clears repair_running on every way out
//   if (repair::repair_should_skip(repair::norm_repair_name(name))) return;   // held off for now
//
// The run waits up to 25 s for a fight to end, takes the typing lock (20 s, then without it), leaves
// the repair for later while the character stands in an armed hazard zone, takes the query lock, the
// menu pause, the walk pause and repair_active, opens the menu with the repair key and hands it to the
// mode's method. Everything it took is given back in reverse order however it ends, an abort
// included, and repair_running is cleared last.
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::repair {

inline constexpr int REPAIR_FAIL_LIMIT = 3;
inline constexpr double REPAIR_BACKOFF_SEC = 300.0;
inline constexpr double FIGHT_WAIT_MAX = 25.0;
inline constexpr double MENU_OPEN_SETTLE = 0.8;
inline constexpr double REOPEN_PAUSE = 0.6;

bool do_repair(const std::string& repair_key, long long mode, const std::string& item_name);
// Tests: callers of the worker (the damage handler's thread, the broken-item recovery) go through
// this; the fallback is do_repair.
Hook<bool(const std::string& repair_key, long long mode, const std::string& item_name)>& do_repair_hook();

// True while the item has failed REPAIR_FAIL_LIMIT times in a row and its last attempt is less than
// REPAIR_BACKOFF_SEC ago; after the window the count goes back to 0 (on this very question).
bool repair_should_skip(std::string_view name_norm);
// Records one outcome; the item's failure count after it, none for an empty name.
std::optional<int> repair_record_result(std::string_view name_norm, bool ok);

// Whether the character's last tile lies in an armed hazard zone of the map the zones were armed
// for (zones armed without a map always count).
bool in_armed_hazard();

namespace detail {
void reset_repair_backoff();
}  // namespace detail

}  // namespace corvel::repair
