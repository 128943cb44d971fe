// The potion cooldown gate (potion_gate.h).
#include "health/potion_gate.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "health/dead_heal_key.h"
#include "health/hooks.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace {

struct CooldownSetting {
    std::string_view slot, key;
    double fallback;
};
constexpr std::array<CooldownSetting, 5> kCooldowns{{
    {"hp", "hp_potion_cd", 11.0},
    {"mp", "mp_potion_cd", 11.0},
    {"pet_hp", "pet_heal_cd", 22.0},
    {"pet_mp", "pet_mp_cd", 11.0},
    {"emerg", "emergency_heal_cd", 6.0},
}};

const std::vector<std::string_view>& family_of(std::string_view slot) {
    static const auto& character = *new std::vector<std::string_view>{"hp", "mp", "emerg"};
    static const auto& pet = *new std::vector<std::string_view>{"pet_hp", "pet_mp"};
    static const auto& none = *new std::vector<std::string_view>{};
    if (slot == "hp" || slot == "mp" || slot == "emerg") return character;
    if (slot == "pet_hp" || slot == "pet_mp") return pet;
    return none;
}

double next_of(std::string_view slot) {
    auto& s = detail::state();
    std::lock_guard g(s.gate_m);
    auto it = s.potion_next.find(std::string(slot));
    return it == s.potion_next.end() ? 0.0 : it->second;
}

}  // namespace

double potion_cd(std::string_view slot) {
    for (const auto& c : kCooldowns)
        if (c.slot == slot) return config::get_float(c.key, c.fallback);
    return 0.0;
}

bool potion_ready(std::string_view slot) { return clock::monotonic() >= next_of(slot); }

double potion_cd_left(std::string_view slot) { return std::max(0.0, next_of(slot) - clock::monotonic()); }

void note_potion_used(std::string_view slot) {
    auto& s = detail::state();
    const double own = clock::monotonic() + potion_cd(slot);
    {
        std::lock_guard g(s.gate_m);
        s.potion_next[std::string(slot)] = own;
    }
    const auto& family = family_of(slot);
    if (family.empty()) return;
    double longest = 0.0;
    bool first = true;
    for (auto member : family) {
        const double cd = potion_cd(member);
        longest = first ? cd : std::max(longest, cd);
        first = false;
    }
    const double shared = clock::monotonic() + longest;
    std::lock_guard g(s.gate_m);
    for (auto member : family) {
        double& next = s.potion_next[std::string(member)];
        next = std::max(next, shared);
    }
}

void note_potion_key_down(std::string_view kind, std::string_view key) {
    // Presses of one kind come a cooldown apart: a few cover any count line's window.
    constexpr std::size_t kRecentPresses = 8;
    auto& s = detail::state();
    const double now = clock::monotonic();
    std::lock_guard g(s.gate_m);
    auto& recent = s.recent_presses[std::string(kind)];
    recent.push_back({now, false, std::string(key)});
    if (recent.size() > kRecentPresses) recent.pop_front();
}

bool claim_potion_press(std::string_view kind, double earliest, double latest) {
    auto& s = detail::state();
    std::lock_guard g(s.gate_m);
    const auto it = s.recent_presses.find(std::string(kind));
    if (it == s.recent_presses.end()) return false;
    for (auto& press : it->second) {
        if (press.claimed || press.at < earliest || press.at > latest) continue;
        press.claimed = true;
        s.answered[std::string(kind)] = press;
        return true;
    }
    return false;
}

std::optional<AnsweredPress> last_answered_press(std::string_view kind) {
    auto& s = detail::state();
    std::lock_guard g(s.gate_m);
    const auto it = s.answered.find(std::string(kind));
    if (it == s.answered.end()) return std::nullopt;
    return AnsweredPress{it->second.key, it->second.at};
}

void reset_potion_gate() {
    auto& s = detail::state();
    std::lock_guard g(s.gate_m);
    s.potion_next.clear();
    s.recent_presses.clear();
    s.answered.clear();
}

int presses_unanswered(std::string_view kind) {
    std::lock_guard g(shared_state::info_lock);
    const auto& m = detail::state().presses_unanswered;
    auto it = m.find(std::string(kind));
    return it == m.end() ? 0 : it->second;
}

void note_potion_press(std::string_view kind, std::optional<long long> stock) {
    auto& s = detail::state();
    if (kind == "hp" || kind == "mp") {
        try {
            if (potion_cd_left(kind == "hp" ? "mp" : "hp") > 0.1) return;
        } catch (const std::exception&) {
            quiet_error_here("health", "other-potion test");  // counted anyway
        }
    }
    int n;
    {
        std::lock_guard g(shared_state::info_lock);
        n = ++s.presses_unanswered[std::string(kind)];
    }
    if (n < UNANSWERED_PRESS_LIMIT) return;
    const double now = clock::monotonic();
    if (now - s.potion_alarm_at.load() < POTION_ALARM_GAP) return;
    s.potion_alarm_at = now;
    const std::string upper = text::upper(kind);
    // Only a count the game gave says "out": -1 is a bag never read, and a wrong key with a full bag
    // behind another key looks the same from here. An unknown count asks for the bag to be read.
    const bool known = stock && *stock >= 0;
    const bool empty = known && *stock == 0;
    if (empty) {
        logger::log("health",
                    fmt::format("{} {} potion presses and the game has not named the item once \u2014 the bag count "
                                "says 0, so we are out. Asking for a restock.",
                                n, upper),
                    {.also_speak = true, .speak_text = fmt::format("Out of {} potions.", upper)});
    } else {
        logger::log("health",
                    fmt::format("{} {} potion presses and the game has not named the item once, yet the bag says {}. "
                                "The key is not on that potion any more \u2014 re-reading the bag and re-binding the "
                                "hotkeys.",
                                n, upper, known ? std::to_string(*stock) : std::string("not read yet")),
                    {.also_speak = true,
                     .speak_text = fmt::format("The {} potion key is not working. Re-binding hotkeys.", upper)});
    }
    quietly("health", "hotkey re-bind request", [] { request_hotkey_rebind_hook()({}); });
    if ((kind == "hp" || kind == "mp") && !empty) note_potion_key_rebind_asked(kind);
}

}  // namespace corvel::health
