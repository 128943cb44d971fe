#pragma once
// The loot deposit sweep at the storehouse: one pile per opening of its "deposit item" menu (a
// deposit collapses the row under the cursor, and a fresh menu is the only cursor state known to
// hold), repeated until nothing qualifies. The unlisted sweep banks every pile but the essentials;
// the listed one only the piles whose normalised name is on the list.
//
//   auto lists = items::capacity_lists();
//   long long moved = items::deposit_loot_sweep(npc, 60, lists.storage);   // listed
//   if (items::deposit_storage_full()) warn_the_user();
//
// Each cycle's menu work (from the first Enter to the last Escape) holds the menu pause, so no potion
// key of the health thread moves the list or lands in the quantity box; the sweep clears
// suppress_focus_pause for its whole length and sets it again however it ends.
#include <optional>
#include <set>
#include <string>

namespace corvel::items {

inline constexpr int DEPOSIT_LIST_PRESSES = 100;
inline constexpr int DEPOSIT_WRAP_FROM = 3;  // a repeat of the first row ends the walk from this press on
inline constexpr const char* DEPOSIT_ALL = "9999";

// One cycle: the pile deposited (its row name), or nullopt. `only`: the listed mode's names.
std::optional<std::string> deposit_one_loot(const std::string& npc_name,
                                            const std::optional<std::set<std::string>>& only = std::nullopt);
// Up to max_items cycles; the piles moved. Logs and says the count, 0 included.
long long deposit_loot_sweep(const std::string& npc_name, long long max_items = 60,
                             const std::optional<std::set<std::string>>& only = std::nullopt);

// The storehouse refused a deposit because it is full (cleared at each sweep's start and per run).
bool deposit_storage_full();
void set_deposit_storage_full(bool on);

}  // namespace corvel::items
