#pragma once
// The game's English texts in one place: patterns of the lines the game speaks, keyed by name, the
// target-mode and combat-mode names, and the service NPCs' display names. A reference vocabulary:
// the subsystems that parse game lines carry their own patterns.
//
//   corvel::Regex re(*game_strings::pattern("char_load"));   // case-sensitive, searched in one line
//   if (auto m = re.search("load 12/40")) use(m->group(1), m->group(2));
//
// Patterns are stored exactly as the game's lines need them; capitals are the game's own ("Moral
// Mode", "Wall", "NPCs"). Two carry a blank at an edge: "^Level 1 " and " Shard(\d+)".
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel::game_strings {

using Table = std::vector<std::pair<std::string, std::string>>;

// PATTERNS: 79 rows (key, pattern) in their fixed order.
const Table& patterns();
// MODE_VALUES: "all", "own side", "enemies", "NPCs".
const std::vector<std::string>& mode_values();
// COMBAT_MODE_VALUES: the six combat modes, "all mode" ... "pacifist mode".
const std::vector<std::string>& combat_mode_values();
// NPC_NAMES: 8 rows (key, name as the game speaks it).
const Table& npc_names();

// The pattern of a key; nullopt for a key the table lacks.
std::optional<std::string> pattern(std::string_view key);
std::optional<std::string> npc_name(std::string_view key);

}  // namespace corvel::game_strings
