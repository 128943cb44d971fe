#pragma once
// Shards: counting the configured ones in the bag's "Gem and enhance items" list and selling them at
// the shard broker, whose menu closes after every sale, so every batch is a whole cycle from the
// approach to the confirmation.
//
//   auto [kinds, sales] = items::sell_shards_to_broker("the bag is full");
//
// Selling needs the master switch sell_shards_enabled and the names in sell_shards ("a|b|c"). The
// count holds the menu pause for its whole run; so does each broker dialog (the quantity box must
// never receive a potion key of the health thread).
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/menu_pause_ops.h"

namespace corvel::items {

// The shard names a user may tick for selling (the settings editor offers them).
inline constexpr std::array<const char*, 17> SHARD_MASTER_LIST = {
    "Weapon Enhance Crystal Shard", "Equipment Enhance Crystal Shard", "Level 1 Ruby Shard",
    "Level 1 Sapphire Shard",       "Level 1 Tiger Eye Stone Shard",  "Level 1 Opal Shard",
    "Level 1 Spinel Shard",         "Level 1 Aquamarine Shard",       "Level 1 Garnet Shard",
    "Level 1 Blond Jade Shard",     "Level 1 Grape Stone Shard",      "Level 1 Olivine Shard",
    "Level 1 Topaz Shard",          "Level 1 Obsidian Shard",         "Level 1 Sunlight Stone Shard",
    "Level 1 Moonstone Shard",      "Level 1 Turquoise Shard"};

inline constexpr const char* SHARD_SUBCATEGORY = "Gem and enhance items";
inline constexpr int SHARD_COUNT_STEPS = 300;
inline constexpr double SHARD_STEP_SLEEP = 0.35;
inline constexpr long long SHARD_BATCH_MAX = 2000;
inline constexpr double SHARD_SALE_PAUSE = 0.4;

// The names allowed for sale, in their order; empty while sell_shards_enabled is off.
std::vector<std::string> sell_shards_config();

// The bag counts of the given names (spelled as given), without taking the menu pause: the body of
// actions::count_bag_shards, which takes it. Presses one Escape at its end unless it pressed nothing.
actions::ItemCounts count_bag_shards_unpaused(const std::vector<std::string>& names);

// One sale of `batch` shards of `name` to the NPC `npc`; true only when the game confirmed it.
bool sell_one_batch(const std::string& npc, const std::string& name, long long batch);

// Counts the configured shards and sells them all in batches of at most 2000: (kinds sold, sales
// made); (0, 0) when nothing is configured or carried. Expects the character in the city.
std::pair<long long, long long> sell_shards_to_broker(std::string_view reason = {});

}  // namespace corvel::items
