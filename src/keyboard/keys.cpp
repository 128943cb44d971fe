// Key names, Windows and AWT key codes, scan codes and the press timing.
#include <algorithm>
#include <atomic>

#include "base/errors.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"

namespace corvel::keyboard {

namespace {

std::vector<std::pair<std::string, int>> build_vk_table() {
    std::vector<std::pair<std::string, int>> t;
    for (char c = 'a'; c <= 'z'; ++c) t.emplace_back(std::string(1, c), c - 'a' + 65);
    for (char c = '0'; c <= '9'; ++c) t.emplace_back(std::string(1, c), c);
    for (int i = 1; i <= 12; ++i) t.emplace_back("f" + std::to_string(i), 111 + i);
    const std::pair<const char*, int> named[] = {
        {"enter", 13},     {"esc", 27},       {"space", 32},    {"tab", 9},       {"backspace", 8},
        {"delete", 46},    {"insert", 45},    {"home", 36},     {"end", 35},      {"pageup", 33},
        {"pagedown", 34},  {"up", 38},        {"down", 40},     {"left", 37},     {"right", 39},
        {"ctrl", 162},     {"lctrl", 162},    {"rctrl", 163},   {"alt", 164},     {"lalt", 164},
        {"ralt", 165},     {"shift", 160},    {"lshift", 160},  {"rshift", 161},  {"lwin", 91},
        {"rwin", 92},      {"capslock", 20},  {"numlock", 144}, {"scrolllock", 145},
        {"`", 192},        {"-", 189},        {"=", 187},       {"[", 219},       {"]", 221},
        {"\\", 220},       {";", 186},        {"'", 222},       {",", 188},       {".", 190},
        {"/", 191},
    };
    for (const auto& [name, code] : named) t.emplace_back(name, code);
    for (int i = 0; i <= 9; ++i) t.emplace_back("numpad" + std::to_string(i), 96 + i);
    const std::pair<const char*, int> pad[] = {
        {"multiply", 106}, {"add", 107}, {"subtract", 109}, {"decimal", 110}, {"divide", 111}};
    for (const auto& [name, code] : pad) t.emplace_back(name, code);
    return t;
}

struct Delays {
    std::atomic<double> down{0.01};
    std::atomic<double> up{0.03};
};

Delays& delays() {
    static Delays& d = *new Delays;
    return d;
}

}  // namespace

const std::vector<std::pair<std::string, int>>& vk_table() {
    static const auto& t = *new std::vector<std::pair<std::string, int>>(build_vk_table());
    return t;
}

std::optional<int> vk_lookup(std::string_view name) {
    for (const auto& [n, code] : vk_table())
        if (n == name) return code;
    return std::nullopt;
}

const std::vector<int>& extended_keys() {
    static const auto& k = *new std::vector<int>{33, 34, 35, 36, 37, 38, 39, 40, 45, 46, 91, 92, 111, 163, 165};
    return k;
}

// The AWT numbering of the keys whose Windows code differs. Insert and the Windows keys have AWT codes
// of their own (VK_INSERT 155, VK_WINDOWS 524); passed through unchanged they would arrive as minus,
// "[" and "\".
const std::vector<std::pair<int, int>>& win32_to_awt() {
    static const auto& t = *new std::vector<std::pair<int, int>>{
        {13, 10},   {45, 155},  {46, 127},  {91, 524},  {92, 524},  {160, 16},  {161, 16},  {162, 17},
        {163, 17},  {164, 18},  {165, 18},  {186, 59},  {187, 61},  {188, 44},  {189, 45},  {190, 46},
        {191, 47},  {192, 192}, {219, 91},  {220, 92},  {221, 93},  {222, 222}};
    return t;
}

int vk(std::string_view key) {
    std::string name = text::strip(text::lower(key));
    if (auto code = vk_lookup(name)) return *code;
    throw ValueError("Unknown key name: '" + std::string(key) + "'. See corvel/keyboard for the full list.");
}

unsigned vk_to_scan(int code) { return platform::get().map_virtual_key(static_cast<unsigned>(code), 0); }

bool is_extended(int code) {
    const auto& k = extended_keys();
    return std::binary_search(k.begin(), k.end(), code);
}

int to_awt_vk(int code) {
    for (const auto& [win, awt] : win32_to_awt())
        if (win == code) return awt;
    return code;
}

void set_delay(long long down_ms, long long up_ms) {
    delays().down.store(static_cast<double>(down_ms) / 1000.0);
    delays().up.store(static_cast<double>(up_ms) / 1000.0);
}

double delay_down() { return delays().down.load(); }
double delay_up() { return delays().up.load(); }
void set_delay_down(double seconds) { delays().down.store(seconds); }
void set_delay_up(double seconds) { delays().up.store(seconds); }

// The script's key timing outlives a run; a fresh process presses at the defaults.
CORVEL_STATE_RESETS("keyboard", nullptr, [] {
    set_delay_down(0.01);
    set_delay_up(0.03);
})

}  // namespace corvel::keyboard
