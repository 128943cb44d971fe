// Whether heal_key and mp_key drink at all (dead_heal_key.h).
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
#include "config/potion_key.h"
#include "health/potion_counts.h"
#include "health/potion_gate.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "shared_state/errands.h"

namespace corvel::health {

namespace {

// What each watched potion's lines and probe go by.
struct WatchedPotion {
    const char* setting;       // heal_key, mp_key
    const char* probe;         // the potion's own default key
    const char* item_setting;  // heal_item, mp_item
    const char* item_default;
    const char* verb;          // what the found key does from then on
    long long detail::State::* stock;
};

const WatchedPotion& watched(std::string_view kind) {
    static const WatchedPotion red{"heal_key", HEAL_KEY_PROBE, "heal_item", "Large Red Potion", "healing",
                                   &detail::State::hp_potions_available};
    static const WatchedPotion blue{"mp_key", MP_KEY_PROBE, "mp_item", "Large Blue Potion", "drinking",
                                    &detail::State::mp_potions_available};
    return kind == "mp" ? blue : red;
}

detail::State::HealKeyWatch& watch_of(std::string_view kind) {
    return detail::state().key_watch[kind == "mp" ? 1 : 0];
}

// Pressing the probe key is safe only when no other setting gives it a job of its own (a potion, the
// food, the repair tool, the hearthstone, a skill).
bool probe_key_free(const WatchedPotion& p, std::string_view configured) {
    return config::bare_key(configured) != p.probe &&
           !config::key_named_elsewhere(p.probe, p.setting, config::store().snapshot());
}

long long stock_of(const WatchedPotion& p) {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().*p.stock;
}

std::string dead_key_line(const detail::State::HealKeyWatch& w, const WatchedPotion& p, std::string_view configured,
                          const std::string& item) {
    // The setting named no key and the potion's own key stood in for it (config/potion_key.h). A setting
    // left out of config.ini is its default key, which is no stand-in.
    if (const std::optional<std::string> raw = config::get(p.setting);
        raw && text::strip(*raw) != text::strip(configured)) {
        const std::string written = text::strip(*raw);
        return fmt::format("{} {} is not a key, and key {} drinks nothing; bind the {} to a key and set {} to it.",
                           p.setting, text::escape_unprintable(written), configured, item, p.setting);
    }
    if (!w.red_key.empty())
        return fmt::format("{} {} drinks nothing; {} with key {}, where the {} is; fix {}.", p.setting, configured,
                           p.verb, w.red_key, item, p.setting);
    if (!w.probe.empty())
        return fmt::format("{} {} drinks nothing, nor does key {}; bind the {} to key {}.", p.setting, configured,
                           w.probe, item, configured);
    return fmt::format("{} {} drinks nothing; bind the {} to key {}.", p.setting, configured, item, configured);
}

void say_dead_key(const std::string& line) {
    quietly("health", "potion key drinks nothing line", [&] { logger::log("health", line, {.also_speak = true}); });
}

}  // namespace

std::string potion_press_key(std::string_view kind, std::string_view configured) {
    auto& s = detail::state();
    std::lock_guard g(s.heal_key_m);
    auto& w = watch_of(kind);
    if (!w.red_key.empty()) return w.red_key;
    if (w.judged_at <= 0.0 || w.said || !w.probe_possible || !w.probe.empty()) return std::string(configured);
    w.probe = watched(kind).probe;
    w.probe_at = clock::monotonic();
    return w.probe;
}

void note_potion_key_press(std::string_view kind, std::string_view key, std::string_view configured, bool below_full) {
    auto& s = detail::state();
    // At the top seen the character may be full, where a key on the potion stays silent.
    if (!below_full) return;
    const long long deaths = shared_state::death_generation();
    const double now = clock::monotonic();
    std::lock_guard g(s.heal_key_m);
    auto& w = watch_of(kind);
    if (!w.red_key.empty() && key == w.red_key) {
        // A re-bind may have moved the potion off the found key: the set key gets its turn again.
        if (++w.red_key_unanswered >= UNANSWERED_PRESS_LIMIT) {
            const double seen = w.answer_seen;
            w = {};
            w.answer_seen = seen;
        }
        return;
    }
    if (key != configured) return;
    ++w.unanswered;
    w.pressed_deaths = deaths;
    if (w.said && deaths != w.said_deaths && w.press_after_death <= 0.0) w.press_after_death = now;
}

void note_potion_key_rebind_asked(std::string_view kind) {
    auto& s = detail::state();
    std::lock_guard g(s.heal_key_m);
    auto& w = watch_of(kind);
    if (w.unanswered_at_rebind < 0) w.unanswered_at_rebind = w.unanswered;
}

void judge_potion_key(std::string_view kind, std::string_view configured) {
    auto& s = detail::state();
    const WatchedPotion& p = watched(kind);
    const auto answered = last_answered_press(kind);
    const double now = clock::monotonic();
    bool judge_now = false;
    {
        std::lock_guard g(s.heal_key_m);
        auto& w = watch_of(kind);
        if (answered && answered->at > w.answer_seen) {
            w.answer_seen = answered->at;
            if (!w.probe.empty() && answered->key == w.probe && answered->at >= w.probe_at) {
                w.red_key = w.probe;
                w.red_key_unanswered = 0;
            } else {  // the set key drinks (a press that did not name its key is taken for it)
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
    if (judge_now && stock_of(p) == 0) return;
    const bool probe_free = judge_now && probe_key_free(p, configured);
    const long long deaths = shared_state::death_generation();
    const std::string item = text::strip(config::get(p.item_setting, p.item_default));
    std::string line;
    {
        std::lock_guard g(s.heal_key_m);
        auto& w = watch_of(kind);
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
        line = dead_key_line(w, p, configured, item);
    }
    say_dead_key(line);
}

void reset_heal_key_watch() {
    auto& s = detail::state();
    std::lock_guard g(s.heal_key_m);
    s.key_watch = {};
}

}  // namespace corvel::health
