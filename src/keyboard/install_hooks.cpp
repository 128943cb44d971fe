#include "keyboard/keyboard.h"

#include "base/errors.h"
#include "base/text.h"
#include "config/setting_row.h"
#include "keyboard/hotkey.h"
#include "speech/waiters.h"

namespace corvel::keyboard {

void install_hooks() {
    speech::press_key_hook().set([](std::string_view key_combo) { keypress(key_combo); });
    // A key setting names a key, or a combination of keys joined by "+", that the key table holds.
    config::key_name_known_hook().set([](std::string_view name) {
        if (text::strip(name).empty()) return false;
        for (const std::string& piece : text::split(name, "+"))
            if (!vk_lookup(text::strip(text::lower(piece)))) return false;
        return true;
    });
    // A hotkey setting is judged by the very parse the background hotkeys watch it with.
    config::readable_hotkey_hook().set([](std::string_view value) -> std::optional<std::string> {
        try {
            parse_hotkey(value);
        } catch (const ValueError&) {
            return std::nullopt;
        }
        return hotkey_display(value);
    });
}

}  // namespace corvel::keyboard
