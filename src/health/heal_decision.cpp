// The heal decision (heal_decision.h).
#include "health/heal_decision.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "config/unparsable.h"
#include "gamehp/gamehp.h"
#include "health/char_potions.h"
#include "health/dead_heal_key.h"
#include "health/emergency.h"
#include "health/full_pool.h"
#include "health/health.h"
#include "health/potion_gate.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "memsafe/memsafe.h"
#include "navigation/liveness.h"
#include "shared_state/errands.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace {

constexpr double kNeverReadMinimum = 30.0;
constexpr double kNeverReadRepeat = 300.0;
constexpr double kSilentAfter = 30.0;

// A low HP left unhealed because heal_key names no key and key 1 has another job: the start said so
// once; the first such low HP after each death says it once more, so the next life does not end in
// silence for the same cause.
void say_heal_key_unusable() {
    auto& s = detail::state();
    const long long deaths = shared_state::death_generation();
    if (s.no_heal_key_said_deaths.exchange(deaths) == deaths) return;
    const std::optional<std::string> raw = config::get("heal_key");
    const config::SettingRow* row = config::find_setting("heal_key");
    if (!raw || !row || text::strip(*raw).empty()) return;  // no key written: the user's choice
    const std::optional<std::string> why = config::fault(*row, *raw);
    if (!why) return;
    const std::string line = config::unparsable_line({"heal_key", text::strip(*raw), "no key", *why});
    quietly("health", "no heal key line", [&] { logger::log("health", line, {.also_speak = true}); });
}

void warn_never_read(double now_h, double read_time) {
    auto& s = detail::state();
    if (read_time > 0.0) return;
    const double started = s.loop_started_at.load();
    const double never_for = started > 0.0 ? now_h - started : 0.0;
    if (never_for <= std::max(kNeverReadMinimum, config::get_float("hp_blind_warn", 12.0))) return;
    if (now_h - s.never_read_said_at.load() <= kNeverReadRepeat) return;
    s.never_read_said_at = now_h;
    quietly("health", "never-read warning", [&] {
        logger::log("health",
                    fmt::format("I have NEVER been able to read my own HP this run ({}s and counting) \u2014 healing "
                                "is OFF and the character will die of attrition. Check the R key and the screen reader.",
                                static_cast<long long>(never_for)),
                    {.also_speak = true,
                     .speak_text = std::string("Warning. I cannot read my own health at all. Healing is off.")});
    });
}

void trace_blindness(double age_h, long long hp_h) {
    std::vector<std::string> why;
    bool disconnected = false;
    quietly("health", "blind reason: disconnect", [&] {
        if (shared_state::game_disconnected.is_set()) {
            disconnected = true;
            why.emplace_back("the game is disconnected \u2014 there is no character to read HP from");
        }
    });
    quietly("health", "blind reason: menu", [&] {
        if (shared_state::pause_background.is_set()) why.emplace_back("the R poll is suspended by a menu flow");
    });
    quietly("health", "blind reason: memory HP", [&] {
        std::string untrusted = gamehp::why_untrusted();
        if (!untrusted.empty()) why.push_back(std::move(untrusted));
    });
    quietly("health", "blind reason: read gate", [&] {
        std::string refusal;
        try {
            refusal = memsafe::last_refusal();
        } catch (const std::exception&) {
            quiet_error_here("health", "read gate refusal");  // no refusal to report
        }
        if (!refusal.empty()) why.push_back("memory reads refused: " + refusal);
    });
    if (why.empty()) why.emplace_back("both the R poll and memory HP are failing for no reason either of them will admit to");
    std::string reasons;
    for (const auto& w : why) reasons += (reasons.empty() ? "" : "; ") + w;
    tlog("hp_blind", disconnected ? 120.0 : 10.0,
         fmt::format("BLIND: no HP from either source for {:.0f}s (last known {}) \u2014 {}. Healing cannot tell if "
                     "it is needed.",
                     age_h, hp_h, reasons));
    // A menu flow or a refusal of the read gate is the system's own doing, not a silent server.
    const bool self_inflicted = std::any_of(why.begin(), why.end(), [](const std::string& w) {
        return w.find("menu") != std::string::npos || w.find("refused") != std::string::npos;
    });
    if (age_h >= kSilentAfter && !self_inflicted)
        quietly("health", "server-silence strike",
                [&] { navigation::note_server_silent(fmt::format("HP blind {:.0f}s", age_h)); });
}

// MP yield: red and blue share one clock, and with no mana the skills cannot fire and the fight is
// lost anyway. Only outside the panic band, and only when heal_panic_hp is set. True when it pressed.
bool yield_to_blue(const LoopContext& ctx, double now_h, long long hp_h, double gap) {
    bool pressed = false;
    quietly("health", "MP yield", [&] {
        long long mp_now;
        {
            std::lock_guard g(shared_state::info_lock);
            mp_now = detail::state().mp_current;
        }
        const long long min_mp = config::get_int("min_mp", 10000);
        const long long panic = config::get_int("heal_panic_hp", 0);
        if (min_mp <= 0 || mp_now < 0 || static_cast<double>(mp_now) >= static_cast<double>(min_mp) * 0.15) return;
        if (panic <= 0 || hp_h <= panic || !potion_ready("mp") || text::strip(ctx.mp_key).empty()) return;
        const std::string key = potion_press_key("mp", ctx.mp_key);
        note_potion_key_down("mp", key);
        keyboard::keypress(key);
        note_potion_key_press("mp", key, ctx.mp_key, true);
        long long stock;
        {
            std::lock_guard g(shared_state::info_lock);
            stock = detail::state().mp_potions_available;
        }
        note_potion_press("mp", stock);  // counted before arming, as every potion press
        note_potion_used("mp");
        detail::state().hp_potion_next = now_h + std::max(0.5, gap);
        pressed = true;
        tlog("mp_yield", 10.0,
             fmt::format("HP {} is out of the panic band but MP is {} \u2014 giving this shared potion slot to the "
                         "BLUE potion. With no mana the skills cannot fire and the fight cannot be won, which is what "
                         "keeps the damage coming.",
                         hp_h, mp_now));
    });
    return pressed;
}

}  // namespace

void heal_check(const LoopContext& ctx) {
    auto& s = detail::state();
    if (!s.regen_enabled) return;
    if (config::get_bool("healer", false)) return;  // the cycle's healer steps heal a healer
    const double now_h = clock::monotonic();
    if (now_h < s.hp_potion_next.load()) return;
    const long long min_hp_h = heal_threshold();
    long long hp_h;
    double read_time;
    {
        std::lock_guard g(shared_state::info_lock);
        hp_h = s.hp_current;
        read_time = s.hp_read_time;
    }
    const double age_h = now_h - read_time;
    warn_never_read(now_h, read_time);
    if (age_h > config::get_float("hp_blind_warn", 12.0) && read_time > 0.0) trace_blindness(age_h, hp_h);

    judge_top_press(Pool::hp, now_h, hp_h, read_time);
    if (!text::strip(ctx.heal_key).empty()) judge_potion_key("hp", ctx.heal_key);
    if (hp_h <= 0 || hp_h >= min_hp_h) return;
    if (age_h > config::get_float("hp_stale_max", 20.0)) {
        tlog("hp_stale", 15.0,
             fmt::format("HP reading is {:.0f}s old ({}) \u2014 too stale to heal on; waiting for a fresh one", age_h,
                         hp_h));
        return;
    }
    const long long panic_h = config::get_int("heal_panic_hp", std::max(1LL, min_hp_h / 2));
    if (shared_state::pause_background.is_set()) {
        if (hp_h >= panic_h) return;
        tlog("heal_paused", 10.0,
             fmt::format("HP {} is in the panic band during a menu flow \u2014 healing anyway (a mis-keyed menu beats "
                         "dying)",
                         hp_h));
    }
    const bool critical = hp_h < panic_h;
    const double gap = critical ? config::get_float("heal_retry_critical", 1.5) : config::get_float("heal_retry", 3.0);
    const char* band = critical ? "CRITICAL" : "low";
    if (critical) fight_back_if_dying(hp_h);
    if (critical && red_potion_cannot_heal()) fire_emergency_heal(now_h, hp_h);

    const double cd_left = potion_cd_left("hp");
    if (cd_left > 0.1) {
        s.hp_potion_next = now_h + std::min(cd_left + 0.05, std::max(0.5, gap));
        return;
    }
    if (yield_to_blue(ctx, now_h, hp_h, gap)) return;

    if (text::strip(ctx.heal_key).empty()) {
        say_heal_key_unusable();
        return;
    }
    const std::string key = potion_press_key("hp", ctx.heal_key);
    note_potion_key_down("hp", key);
    const bool top_press = note_top_press(Pool::hp, now_h, hp_h, min_hp_h);
    keyboard::keypress(key);
    if (top_press) stamp_top_press(Pool::hp);
    note_potion_key_press("hp", key, ctx.heal_key, hp_h > 0 && hp_h < s.hp_max_seen.load());
    long long stock;
    {
        std::lock_guard g(shared_state::info_lock);
        stock = s.hp_potions_available;
    }
    // Counted before arming: arming locks the blue potion too, and a locked blue potion makes the
    // count skip the press, so the unanswered-press alarm could never sound for the red potion.
    note_potion_press("hp", stock);
    note_potion_used("hp");
    s.hp_potion_next = now_h + std::max(0.5, gap);
    long long left;
    {
        std::lock_guard g(shared_state::info_lock);
        left = s.hp_potions_available;
    }
    ++s.hp_banks_used;
    tlog("heal_fire", 3.0,
         fmt::format("HP {} < {} ({}, reading {:.1f}s old) \u2014 potion '{}' every {:.1f}s until safe (hp potions "
                     "left ~{})",
                     hp_h, min_hp_h, band, age_h, key, gap, left));
    check_bank_limit_hp(ctx.min_banks_hp);
}

}  // namespace corvel::health
