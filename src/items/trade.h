#pragma once
// The trade commands of the script API, each driving one city NPC's spoken menus with keys
// (items/npc_menu.h) and telling the user the outcome through speech:
//
//   items::take_from_storage("Large Red Potion", 20);   // the storehouse; true when taken
//   items::sell_fragments({"Level 1 Ruby Shard"});     // the shard market, every pass until none sold
//   items::master_weapons(7, true);                     // the forger, with a boost rune each time
//
// The commands that walk lists with a quantity box hold the menu pause for the whole call (their
// `unpaused::` bodies run inside shared_state::paused_background); open_market, search_items and
// make_socket leave the background threads running. None keeps state between calls or logs a line.
#include <string>
#include <vector>

namespace corvel::items {

inline constexpr const char* STORAGE_NPC = "Ansible Space-Time Storehouse";
inline constexpr const char* MARKET_CATEGORY_ALL = "All goods";
inline constexpr int SEARCH_STEPS = 2000;
inline constexpr int SELL_STEPS = 200;
inline constexpr int SYNTH_STEPS = 200;
inline constexpr int FORGE_STEPS = 100;
inline constexpr int SOCKET_STEPS = 50;

// The storehouse: qty 0 or less moves the whole pile. The item is matched literally, case ignored,
// in the first list row that holds it.
bool take_from_storage(const std::string& item_name, long long qty = 0);
bool deposit_to_storage(const std::string& item_name, long long qty = 0);

// The marketplace's goods list in one category, left open for the caller.
bool open_market(const std::string& category = MARKET_CATEGORY_ALL);
// Pages the goods list for each name in turn and says "Found: " or "Not found: " with it.
void search_items(const std::vector<std::string>& item_names, const std::string& category = MARKET_CATEGORY_ALL);
// Every fish pile (npc_type exactly "fish") or herb pile (anything else) to its buyer.
bool sell_collection(const std::string& npc_type = "fish");
// Every shard pile holding one of the names, at the shard market.
bool sell_fragments(const std::vector<std::string>& names);

// Three gems of a level below max_level make one of the next.
bool master_synth(long long max_level = 6);
// Every full set of four shards of a row makes a gem.
bool master_synth_frag();

// One forging for every item whose next level is at most target_level.
bool master_weapons(long long target_level = 5, bool use_boost_rune = false, bool use_protect_rune = false);
// The blacksmith's socket menu, and the item's row in it when a name is given.
bool make_socket(const std::string& item_name = "");

namespace unpaused {
bool take_from_storage(const std::string& item_name, long long qty);
bool deposit_to_storage(const std::string& item_name, long long qty);
bool sell_collection(const std::string& npc_type);
bool sell_fragments(const std::vector<std::string>& names);
bool master_synth(long long max_level);
bool master_synth_frag();
bool master_weapons(long long target_level, bool use_boost_rune, bool use_protect_rune);
}  // namespace unpaused

}  // namespace corvel::items
