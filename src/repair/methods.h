#pragma once
// The two ways of working an open repair menu, each run with the keyboard held by the worker.
//
//   if (repair::repair_method_1()) ...                  // Enter on "Confirm" of the repair-all dialog
//   std::string r = repair::repair_method_2("Honor Pendant", opened_at);   // "repaired", "side", ...
//
// Menus are walked by ear: before each key the clock is read, afterwards only the lines of the
// expected shape spoken since then count, so a stat reply or a repeated warning is never taken for
// the row under the cursor. Neither method logs a failure of its own beyond its lines below, speaks,
// or polls the abort flag; errors of keys and speech reach the caller.
#include <optional>
#include <string>

#include "base/hook.h"

namespace corvel::repair {

// ---- the repair-all dialog -------------------------------------------------------------------------
inline constexpr int CONFIRM_TRIES = 20;
inline constexpr int CONFIRM_STALL = 4;
inline constexpr double CONFIRM_LOOKBACK = 0.8;
inline constexpr double CONFIRM_STEP = 0.35;  // fixed: the dialog does not follow menu_step_sleep

// The newest line of the last 0.8 s that is exactly "Confirm" or "Cancel" (any case), stripped;
// "" when none.
std::string latest_dialog_line();
// Steps down with "s" until "Confirm" is read, then Enter: true. A stall, a wrap or 20 tries: Escape,
// false.
bool repair_method_1();

// ---- the item-by-item menu -------------------------------------------------------------------------
inline constexpr const char* REPAIRED = "repaired";
inline constexpr const char* SIDE = "side";
inline constexpr const char* ABSENT = "absent";
inline constexpr const char* NO_MENU = "no_menu";
inline constexpr int MENU_WALK_STEPS = 40;
inline constexpr int SIDE_WALK_STEPS = 14;
inline constexpr int NO_MENU_STEP = 3;  // the fourth "s" of the walk
inline constexpr double OPEN_BURST_FALLBACK = 2.5;

// Repairs the named item through the open menu; `opened_at` is the clock just before the repair key
// (none: the last 2.5 s). Returns one of the four results above.
std::string repair_method_2(const std::string& item_name, std::optional<double> opened_at = std::nullopt);
// Counts flows in a row whose menu never opened; at repair_fail_restock_after books pliers and rice
// rolls for the next grocer trip and starts again from 0. A heard menu sets the count to 0.
void note_repair_result(bool ok);
long long repair_fail_count();

// Tests: the worker calls the methods through these; the fallbacks are the bodies above.
Hook<bool()>& repair_method_1_hook();
Hook<std::string(const std::string& item_name, std::optional<double> opened_at)>& repair_method_2_hook();

namespace detail {
void reset_repair_fail_count();
}  // namespace detail

}  // namespace corvel::repair
