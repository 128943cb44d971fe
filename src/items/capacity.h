#pragma once
// The bag-clearing lists: which piles go to the storehouse (bag_storage_items) and which stacks are
// destroyed (bag_discard_items), and the names that make the game's rows comparable with them.
//
//   auto lists = items::capacity_lists();                       // {storage, discard}
//   if (lists.discard.count(items::normalise_capacity_item_name("Wolf Fang (Restricted)"))) ...
//   items::deposit_row_name("3; 12 Wolf Fang; bound")            // "Wolf Fang"
//
// The settings are read at every call (only the comma separates: "iron ore|bone" is one name).
#include <set>
#include <string>
#include <string_view>

namespace corvel::items {

// The essentials the unlisted deposit sweep never banks, searched anywhere in a row name, any case.
inline constexpr const char* DEPOSIT_KEEP_PATTERN = R"(potion|rice\s*roll|toolbox|plier|plasma|hearth)";

struct CapacityLists {
    std::set<std::string> storage;  // bag_storage_items
    std::set<std::string> discard;  // bag_discard_items
};

// Trimmed, white-space runs made one space, case-folded, a trailing "(restricted...)" group or
// "; restricted..." tail dropped (after folding, so any case goes), trimmed again.
std::string normalise_capacity_item_name(std::string_view name);
// Both lists, normalised, blanks left out.
CapacityLists capacity_lists();
// The item name of a deposit-menu row "<slot>; <count> <name>; <fields>": slot, count and every
// field after the first ";" taken off; possibly empty.
std::string deposit_row_name(std::string_view row);
// The unlisted sweep keeps this row name in the bag.
bool is_deposit_essential(std::string_view row_name);

}  // namespace corvel::items
