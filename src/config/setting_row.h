#pragma once
// One row of the settings table (src/config/settings.table, made into setting_table.h): a setting's
// kind, the value the engine uses when the key is absent or unusable, and the values it accepts.
// The typed reads, the review at the start of a run and the settings check all judge a value here,
// so what one of them says about a setting the others say too.
//
//   if (const SettingRow* row = config::find_setting("min_hp"))
//       if (auto why = config::fault(*row, "lots")) say("min_hp lots " + *why);   // "is not a whole number"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <cstdint>

#include "base/hook.h"

namespace corvel::config {

enum class SettingKind { text, integer, decimal, boolean, hours, list, key, skill, hotkey, port, choice, timing };

struct SettingRow {
    std::string_view name;      // lower case; "<n>", "<a>_<b>" and "<item>" stand for a slot or a good
    SettingKind kind;
    std::string_view fallback;  // "-": the reader works its default out itself
    std::string_view accepted;  // numbers: "low..high", either end may be empty; choice: "a/b/c"
    std::string_view meaning;   // what the default means, where it is not plain ("off", "no limit")
};

// The row of a key (any letter case): its own, or its family's (attack_skill_3_key is
// attack_skill_<n>_key, buf_skill_1_2_share_cd is buf_skill_<a>_<b>_share_cd, restock_hp_min is
// restock_<item>_min). nullptr for a key the table does not hold.
const SettingRow* find_setting(std::string_view key);

// What is wrong with a written value ("is not a whole number", "is below 1"), or nullopt when the
// engine can use it. A blank value leaves the setting unset and is never wrong.
std::optional<std::string> fault(const SettingRow& row, std::string_view raw);

// The value the engine uses in place of a value it cannot use, as said to the user ("25000",
// "0 (no limit)", "false", "no key"); nullopt where the reader works its default out itself.
std::optional<std::string> used_instead(const SettingRow& row);

// A key setting as the engine presses it: the value as written (untrimmed), the fallback when the key
// is absent, and, when the value names no key, the potion's own key for heal_key and mp_key
// (potion_key.h) or else "" (no key), noted once as a value the engine cannot use. A skill row's
// value may name the skill bar's second tab ("h@2").
std::string get_key(std::string_view key, std::string_view fallback);

// A hotkey setting as the background hotkeys watch it: the value as written, or the row's default
// where the key is absent, the value blank, or a text the bot cannot read as a hotkey; that last one is
// noted once as a value the engine cannot use, with the default in its display form.
//   config::get_hotkey("stop_hotkey");   // "ctrl+f10" for "ctrl+banana", noted "... the bot uses Ctrl+F10."
std::string get_hotkey(std::string_view key);

// Whether a key name (or an a+b combination) is one the keyboard can press. Fallback: any text that
// is not blank; the keyboard installs its key table.
Hook<bool(std::string_view)>& key_name_known_hook();
// The same for a skill key, which may carry the second tab of the skill bar ("h@2", "tab2:h"). Fallback:
// the key test of the whole text; combat, which knows the tab forms, installs its own.
Hook<bool(std::string_view)>& skill_key_known_hook();

// The display form of a hotkey text the background hotkeys can watch ("ctrl + f10" -> "Ctrl+F10"),
// nullopt for one they cannot read. Fallback: any text that is not blank, as written; the keyboard
// installs its hotkey parse.
Hook<std::optional<std::string>(std::string_view)>& readable_hotkey_hook();

// A key timing (keyboard_delay) as the key layer takes it: a profile of the row's ("low", "medium",
// "high", any case, blanks around it) or two whole numbers down|up in ms ("14|40"); nullopt otherwise.
//   auto t = config::key_timing("Medium ");   // {14, 40}
std::optional<std::pair<int64_t, int64_t>> key_timing(std::string_view value);

}  // namespace corvel::config
