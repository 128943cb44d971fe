#pragma once
// The three counters of a restock trip: the storehouse take, the pharmacy and the grocer. Each reads
// its list row by row from the game's speech, sizes every order to the bag's room and the purse, types
// the quantity and counts only what the game confirmed.
//
//   auto taken = shops::take_potions_from_storage({{"Large Red Potion", 100}});   // {"Large Red Potion": 40}
//   auto bought = shops::buy_potions_from_pharmacy({{"Large Blue Potion", 60}});
//   auto food = shops::buy_from_grocer({{"pet rice roll", 20}});
//
// The bodies hold no pause of their own: actions::take_potions_from_storage and its two neighbours
// wrap them in the menu pause (shops::install_hooks puts them behind those wrappers). Every way out
// sets suppress_focus_pause again.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/menu_pause_ops.h"
#include "base/regex.h"

namespace corvel::shops {

using actions::ItemCounts;
using actions::WantList;

inline constexpr const char* STORAGE_NPC_DEFAULT = "Ansible Space-Time Storehouse";
inline constexpr const char* PHARMACY_NPC_DEFAULT = "Potion Merchant Magnus";
inline constexpr const char* GROCER_NPC_DEFAULT = "Grocer Sam";

// ---- the line rules the three share ----

// The item a row or an answer names: the text before its first ";", stripped, lower-cased, with one
// leading count dropped ("Large Red Potion;unit price 100 arnebia" and "40 Large Red Potion" both
// name "large red potion").
std::string cleaned_item_name(std::string_view line_text);
// Whether a storage or shop line is the wanted item: its cleaned name is the wanted name, letter case
// aside. Never a part of it: "Large Red Potion Pack" and "Pet Large Red Potion" are other items.
bool item_name_matches(std::string_view wanted, std::string_view line_text);

// One row of the storehouse's list, "34; 200 Large Red Potion": the stripped row, its count (0 when
// it does not convert) and its name, stripped and lower-cased.
struct StorageRow {
    std::string text;
    long long count = 0;
    std::string name;
};
std::optional<StorageRow> parse_storage_row(std::string_view line);

// What one take asks for: max(1, min(wanted, the row's count, or wanted when the row shows none)).
long long take_quantity(long long wanted, long long row_count);
// How long the pharmacy's list may scroll past no wanted potion before one potion is given up.
double pharmacy_per_item(std::size_t potions);
// The grocer's smaller order after a money refusal of `want`, none when the refusal is final;
// `ladder` is the amount last tried after a refusal (99 for an item without one).
std::optional<long long> grocer_smaller_order(long long want, long long ladder = 99);

// The names longest first; equal lengths keep the caller's order.
std::vector<std::string> longest_first(const WantList& want);

// ---- the flows (no menu pause of their own) ----

ItemCounts take_potions_from_storage(const WantList& want_by_name, const std::string& npc_name = STORAGE_NPC_DEFAULT);
// One bounded re-search: a walk onto mob vision's tile (within 15 of the character) when it is more
// than a tile away, then the finder once more.
bool storage_rescan(const std::string& npc_name);
// True when the storage list is up; the character stands at the NPC.
bool open_storage_list();

ItemCounts buy_potions_from_pharmacy(const WantList& want_by_name, const std::string& npc_name = PHARMACY_NPC_DEFAULT);
// Item names lower-cased in and out; an empty or missing npc_name means the setting grocer_npc.
ItemCounts buy_from_grocer(const WantList& items, const std::optional<std::string>& npc_name = std::nullopt);

}  // namespace corvel::shops
