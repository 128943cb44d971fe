#include "keyboard/hotkey.h"

#include <optional>

#include "base/errors.h"
#include "base/text.h"
#include "keyboard/keyboard.h"

namespace corvel::keyboard {

namespace {

// Split on "+", trim each part, drop the empty ones.
std::vector<std::string> hotkey_parts(std::string_view hotkey) {
    std::vector<std::string> parts;
    for (const auto& raw : text::split(hotkey, "+")) {
        std::string p = text::strip(raw);
        if (!p.empty()) parts.push_back(std::move(p));
    }
    return parts;
}

std::optional<int> modifier_vk(std::string_view name) {
    for (const auto& [k, v] : hotkey_modifier_vk())
        if (k == name) return v;
    return std::nullopt;
}

std::optional<std::string> modifier_display(std::string_view name) {
    for (const auto& [k, v] : hotkey_modifier_display())
        if (k == name) return v;
    return std::nullopt;
}

}  // namespace

const std::vector<std::pair<std::string, int>>& hotkey_modifier_vk() {
    static const auto& t = *new std::vector<std::pair<std::string, int>>{
        {"ctrl", 17},  {"lctrl", 162}, {"rctrl", 163},  {"alt", 18}, {"lalt", 164}, {"ralt", 165},
        {"shift", 16}, {"lshift", 160}, {"rshift", 161}, {"win", 91}, {"lwin", 91},  {"rwin", 92},
    };
    return t;
}

const std::vector<std::pair<std::string, std::string>>& hotkey_modifier_display() {
    static const auto& t = *new std::vector<std::pair<std::string, std::string>>{
        {"ctrl", "Ctrl"},   {"lctrl", "LCtrl"},   {"rctrl", "RCtrl"},   {"alt", "Alt"}, {"lalt", "LAlt"}, {"ralt", "RAlt"},
        {"shift", "Shift"}, {"lshift", "LShift"}, {"rshift", "RShift"}, {"win", "Win"}, {"lwin", "LWin"}, {"rwin", "RWin"},
    };
    return t;
}

std::string hotkey_display(std::string_view hotkey) {
    std::string out;
    for (const auto& p : hotkey_parts(hotkey)) {
        if (!out.empty()) out += '+';
        auto shown = modifier_display(text::lower(p));
        out += shown ? *shown : text::upper(p);
    }
    return out;
}

std::vector<int> parse_hotkey(std::string_view hotkey) {
    std::vector<int> combo;
    const auto parts = hotkey_parts(hotkey);
    if (parts.empty()) throw ValueError("hotkey is empty");
    for (const auto& raw : parts) {
        const std::string p = text::lower(raw);
        // The modifier table first: "ctrl" is either Ctrl here, not the left one of the key table.
        if (auto vk = modifier_vk(p)) {
            combo.push_back(*vk);
        } else if (auto code = vk_lookup(p)) {
            combo.push_back(*code);
        } else {
            throw ValueError("unknown key '" + p + "'");
        }
    }
    return combo;
}

}  // namespace corvel::keyboard
