// A healer's emergency potion and heal skill, and the blue potion (char_potions.h).
#include "health/char_potions.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "combat/flags.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/health.h"
#include "health/dead_heal_key.h"
#include "health/full_pool.h"
#include "health/healer_channel.h"
#include "health/hooks.h"
#include "health/potion_gate.h"
#include "health/readings.h"
#include "health/rearm.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"

namespace corvel::health {

namespace {

long long copy_count(const long long detail::State::*count) {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().*count;
}

void check_bank_limit(long long min_count, const long long detail::State::*count, const char* what) {
    if (min_count < 0) return;
    const long long available = copy_count(count);
    if (available < 0 || available > min_count) return;
    speak::speak(fmt::format("{} potions critically low ({} left). Stopping bot.", what, available));
    shared_state::stop_run();
}

void healer_steps(const LoopContext& ctx, const ReplySnapshot& r, bool grind_now) {
    auto& s = detail::state();
    const long long critical_hp = config::get_int("critical_hp", std::max(1LL, r.min_hp / 2));
    const std::string potion_key = text::strip(config::get("healer_potion_key", ""));
    const double skill_interval = config::get_float("healer_skill_interval", 11.0);

    if (!potion_key.empty() && r.hp > 0 && r.hp < critical_hp && s.hp_potion_ready) {
        keyboard::keypress(potion_key);
        const long long left = copy_count(&detail::State::hp_potions_available);
        s.hp_potion_ready = false;
        rearm_after(ctx.reload_bank_hp, reset_hp_potion);
        ++s.hp_banks_used;
        tlog("heal_fire", 5.0,
             fmt::format("HP {} < {} CRITICAL \u2014 emergency potion '{}' (hp potions left ~{})", r.hp, critical_hp,
                         potion_key, left));
        check_bank_limit_hp(ctx.min_banks_hp);
    }

    const std::string& key_hp = ctx.heal_key;
    if (key_hp.empty() || r.hp <= 0 || r.hp >= r.min_hp || !s.hp_heal_ready) return;
    bool debuff_first = false;
    try {
        debuff_first = combat::debuff_remove_pending();
    } catch (const std::exception&) {
        quiet_error_here("health", "debuff flag read");  // reads as no debuff
    }
    if (debuff_first) return;  // combat's cleanse goes first
    if (grind_now) {
        start_healer_channel(r.min_hp, key_hp, skill_interval);
        return;
    }
    std::string bare = key_hp;
    try {
        bare = ensure_tab_for_hook()(key_hp);
    } catch (const std::exception&) {
        quiet_error_here("health", "skill bar switch");  // the configured key unchanged
    }
    keyboard::keypress(bare);
    s.hp_heal_ready = false;
    rearm_after(skill_interval, reset_hp_heal);
    tlog("heal_fire", 5.0, fmt::format("HP {} < {} \u2014 heal skill '{}'", r.hp, r.min_hp, key_hp));
}

}  // namespace

void check_bank_limit_hp(long long min_count) {
    check_bank_limit(min_count, &detail::State::hp_potions_available, "HP");
}
void check_bank_limit_mp(long long min_count) {
    check_bank_limit(min_count, &detail::State::mp_potions_available, "MP");
}

void character_potions(const LoopContext& ctx, const ReplySnapshot& r, bool grind_now) {
    auto& s = detail::state();
    if (config::get_bool("healer", false)) healer_steps(ctx, r, grind_now);

    if (!text::strip(ctx.mp_key).empty()) judge_potion_key("mp", ctx.mp_key);
    const double now = clock::monotonic();
    double read_time;
    {
        std::lock_guard g(shared_state::info_lock);
        read_time = s.hp_read_time;  // one reply holds HP and MP
    }
    judge_top_press(Pool::mp, now, r.mp, read_time);
    const bool mp_urgent = r.mp < std::max(1LL, static_cast<long long>(static_cast<double>(r.min_mp) * 0.15));
    if (r.hp <= 0 || r.mp >= r.min_mp || !potion_ready("mp")) return;
    if (r.hp < heal_threshold() && !mp_urgent) return;  // a blue press would lock the red potion
    if (text::strip(ctx.mp_key).empty()) return;  // no key, or one that names no key (said at the start)
    const std::string key = potion_press_key("mp", ctx.mp_key);
    note_potion_key_down("mp", key);
    const bool top_press = note_top_press(Pool::mp, now, r.mp, r.min_mp);
    keyboard::keypress(key);
    if (top_press) stamp_top_press(Pool::mp);
    note_potion_key_press("mp", key, ctx.mp_key, true);  // pressed only below min_mp
    // Counted before the family is armed: arming locks the red potion, and a locked red potion
    // would make the count skip this press, so the alarm could never sound.
    note_potion_press("mp", copy_count(&detail::State::mp_potions_available));
    note_potion_used("mp");
    const long long left = copy_count(&detail::State::mp_potions_available);
    ++s.mp_banks_used;
    tlog("mp_fire", 5.0,
         fmt::format("MP {} < {} \u2014 potion '{}' (mp potions left ~{})", r.mp, r.min_mp, key, left));
    check_bank_limit_mp(ctx.min_banks_mp);
}

}  // namespace corvel::health
