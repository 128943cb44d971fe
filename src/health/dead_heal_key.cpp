// Whether heal_key drinks at all (dead_heal_key.h).
#include "health/dead_heal_key.h"

#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "actions/coordination.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/potion_counts.h"
#include "health/potion_gate.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "shared_state/errands.h"

namespace corvel::health {

namespace {

std::string bare_key(std::string_view written) {
    std::string k = text::lower(text::strip(written));
    if (const auto colon = k.rfind(':'); colon != std::string::npos) k = k.substr(colon + 1);  // "tab2:1"
    if (const auto tail = k.find_first_of(" @-"); tail != std::string::npos) k = k.substr(0, tail);  // "1@2"
    return k;
}

// Pressing the probe key is safe only when no setting gives it a job of its own (a potion, the food,
// the repair tool, the hearthstone, a skill).
bool probe_key_free(std::string_view heal_key) {
    if (bare_key(heal_key) == HEAL_KEY_PROBE) return false;
    const config::Settings settings = config::store().snapshot();
    for (const auto& [name, value] : settings.items()) {
        if (name == "heal_key" || name.find("key") == std::string::npos) continue;
        for (const std::string& part : text::split(value, "|"))
            for (const std::string& key : text::split(part, ","))
                if (bare_key(key) == HEAL_KEY_PROBE) return false;
    }
    return true;
}

long long red_stock() {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().hp_potions_available;
}

std::string dead_key_line(const detail::State::HealKeyWatch& w, std::string_view heal_key, const std::string& item) {
    if (!w.red_key.empty()) return fmt::format("heal_key {} drinks nothing; the {} is on key {}.", heal_key, item, w.red_key);
    if (!w.probe.empty())
        return fmt::format("heal_key {} drinks nothing, nor does key {}; bind the {} to key {}.", heal_key, w.probe,
                           item, heal_key);
    return fmt::format("heal_key {} drinks nothing; bind the {} to key {}.", heal_key, item, heal_key);
}

void say_dead_key(const std::string& line) {
    quietly("health", "heal key drinks nothing line", [&] { logger::log("health", line, {.also_speak = true}); });
}

}  // namespace

std::string red_press_key(std::string_view heal_key) {
    auto& s = detail::state();
    std::lock_guard g(s.heal_key_m);
    auto& w = s.heal_key;
    if (w.judged_at <= 0.0 || w.said || !w.probe_possible || !w.probe.empty()) return std::string(heal_key);
    w.probe = HEAL_KEY_PROBE;
    w.probe_at = clock::monotonic();
    return w.probe;
}

void note_red_press(std::string_view key, std::string_view heal_key, long long hp) {
    auto& s = detail::state();
    // At the top HP seen the character may be at its full HP, where a key on the potion stays silent.
    if (key != heal_key || hp <= 0 || hp >= s.hp_max_seen.load()) return;
    const long long deaths = shared_state::death_generation();
    const double now = clock::monotonic();
    std::lock_guard g(s.heal_key_m);
    auto& w = s.heal_key;
    ++w.unanswered;
    w.pressed_deaths = deaths;
    if (w.said && deaths != w.said_deaths && w.press_after_death <= 0.0) w.press_after_death = now;
}

void note_heal_key_rebind_asked() {
    auto& s = detail::state();
    std::lock_guard g(s.heal_key_m);
    if (s.heal_key.unanswered_at_rebind < 0) s.heal_key.unanswered_at_rebind = s.heal_key.unanswered;
}

void judge_heal_key(std::string_view heal_key) {
    auto& s = detail::state();
    const auto answered = last_answered_press("hp");
    const double now = clock::monotonic();
    bool judge_now = false;
    {
        std::lock_guard g(s.heal_key_m);
        auto& w = s.heal_key;
        if (answered && answered->at > w.answer_seen) {
            w.answer_seen = answered->at;
            if (!w.probe.empty() && answered->key == w.probe && answered->at >= w.probe_at) {
                w.red_key = w.probe;
            } else {  // heal_key drinks (a press that did not name its key is taken for it)
                const double seen = w.answer_seen;
                w = {};
                w.answer_seen = seen;
                return;
            }
        }
        judge_now = w.judged_at <= 0.0 && w.unanswered_at_rebind >= 0 &&
                    w.unanswered >= w.unanswered_at_rebind + UNANSWERED_PRESS_LIMIT;
    }
    // An empty bag is no fault of the key: the alarm said "Out of HP potions." for it.
    if (judge_now && red_stock() == 0) return;
    const bool probe_free = judge_now && probe_key_free(heal_key);
    const long long deaths = shared_state::death_generation();
    const std::string item = text::strip(config::get("heal_item", "Large Red Potion"));
    std::string line;
    {
        std::lock_guard g(s.heal_key_m);
        auto& w = s.heal_key;
        if (judge_now && w.judged_at <= 0.0) {
            w.judged_at = now;
            w.probe_possible = probe_free;
        }
        if (w.judged_at <= 0.0) return;
        const bool due_first = !w.said && (!w.probe_possible || !w.probe.empty()) &&
                               now - (w.probe.empty() ? w.judged_at : w.probe_at) >= DRINK_ECHO;
        const bool due_again = w.said && w.press_after_death > 0.0 && now - w.press_after_death >= DRINK_ECHO;
        if (!due_first && !due_again) return;
        // The first line belongs to the life whose presses proved the key dead, even when it is said
        // once that life has ended: the death those presses led to is one it caused.
        w.said_deaths = due_first ? w.pressed_deaths : deaths;
        w.said = true;
        w.press_after_death = 0.0;
        line = dead_key_line(w, heal_key, item);
    }
    say_dead_key(line);
}

void reset_heal_key_watch() {
    auto& s = detail::state();
    std::lock_guard g(s.heal_key_m);
    s.heal_key = {};
}

}  // namespace corvel::health
