#pragma once
// Hotkey texts: key names joined by "+", watched system-wide by the background hotkeys. Each part is
// trimmed and matched in any letter case, first in the modifier table (where "ctrl", "alt" and "shift"
// are either side's key, not the left one of the key-name table), then in the key-name table.
//
//   keyboard::parse_hotkey("ctrl+f12");        // {17, 123}
//   keyboard::hotkey_display("lalt + pageup");  // "LAlt+PAGEUP"
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel::keyboard {

// Hotkey modifier word to its virtual-key code, and to its display form, in table order.
const std::vector<std::pair<std::string, int>>& hotkey_modifier_vk();
const std::vector<std::pair<std::string, std::string>>& hotkey_modifier_display();

// "ctrl+f12" -> "Ctrl+F12". Unknown names are upper-cased, never rejected.
std::string hotkey_display(std::string_view hotkey);
// "ctrl+f12" -> {17, 123}, in the order written; ValueError "hotkey is empty" / "unknown key 'f13'".
std::vector<int> parse_hotkey(std::string_view hotkey);

}  // namespace corvel::keyboard
