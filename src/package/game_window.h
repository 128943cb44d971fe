#pragma once
// open_game_window: the game in front, the class check against the settings, the special-tag
// warning and the start-up game-options check; and the class-archetype helpers start uses too.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/char_panel.h"

namespace corvel::package {

inline constexpr const char* NO_GAME_WINDOW_MESSAGE = "Could not find the game window.";
inline constexpr double OPTIONS_GRACE_SEC = 60.0;
inline constexpr double OPTIONS_GRACE_AFTER_SEC = 2.0;

// Special-skill tag -> the classes that own it, in table order.
using SpecialClassTable = std::vector<std::pair<std::string, std::vector<std::string>>>;
// The built-in owners (vengeance, suppress, pyroblast, leap gouge, relentless slash).
const SpecialClassTable& special_classes();
// "tag:class,class|tag:class": trimmed and lower-cased; entries without ":" ignored, empty classes
// dropped, a later entry for a tag replaces the earlier one in its place.
SpecialClassTable parse_special_class_map(std::string_view text);

// Trimmed, lower-cased, "orc" -> "ork", "sorceror" -> "sorcerer".
std::string norm_class(std::string_view name);
// The configured archetype: "melee", "ranged" or "healer".
std::string character_type();
// RuntimeError "Could not find the game window." when there is no game window.
void open_game_window(bool check_attack_mode = true);

}  // namespace corvel::package
