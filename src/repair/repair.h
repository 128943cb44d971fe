#pragma once
// Equipment repair: the game's warning that a worn item is about to be damaged starts one repair run
// on "corvel-repair" (or, in mode 0, ends the run); in mode 2 the line that an item broke starts a
// recovery on "corvel-broken-recover" that repairs the item and wears it back from the bag.
//
//   repair::enable_repair(2);                    // item by item; 1: the repair-all dialog; 0: stop
//   if (repair::repair_running().is_set()) ...   // a repair is pending or under way
//   if (repair::repair_active()) hold_still();   // a repair flow owns the keyboard
//   repair::disable_repair();                    // handlers gone; a run under way goes on
//
// The names and flags are in repair/names.h, the worker and back-off in repair/worker.h, the menu
// methods in repair/methods.h, the wear walk in repair/wear.h and the broken-item recovery in
// repair/broken.h.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/hook.h"
#include "base/regex.h"
#include "base/threads.h"
#include "repair/names.h"

namespace corvel::repair {

inline constexpr const char* DAMAGE_PATTERN = R"((?:your\s+)?([\w ()]+?)\s*(?:is\s+)?about to damage\b)";
inline constexpr double NAME_LOOKBACK = 2.5;
inline constexpr std::size_t ITEM_NAME_MAX = 60;
inline constexpr const char* REPAIR_THREAD = "corvel-repair";

// Arms repair watching in `mode` (negative: disable_repair). Reads repair_key, item_aliases and
// ignore_items afresh; leaves exactly one damage handler, bound to the latest key. Modes 1 and 2
// refuse an empty repair_key (logged and spoken; repair stays off).
void enable_repair(long long mode = 1);
// The flag off, the damage and broken-item handlers removed. A run under way is not stopped.
void disable_repair();

// The damage handler bound to a repair key (what enable_repair registers; tests call it).
void on_damage(const RegexMatch& match, const std::string& repair_key);
// Whether a spoken line may be an item name: 1 to 60 characters, no ";", no routine readout.
bool looks_like_item_name(std::string_view text);
// The registered damage handler's pattern; none while disarmed.
std::shared_ptr<const Regex> damage_handler();

// The run statistics' repair count. Fallback: nothing is counted.
Hook<void()>& note_repair_hook();
// How the repair threads are started. Fallback: threads::start_daemon.
Hook<std::shared_ptr<threads::Thread>(std::string name, std::function<void()> body)>& start_repair_thread_hook();

// Installs the repair answers into the modules below (the walker's hold).
void install_hooks();

}  // namespace corvel::repair
