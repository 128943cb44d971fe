// The pet's share of the health cycle: Shift+R with its reply guards, the stale reset, the snapshot
// HP and the ghost rule, the pet potions, then the absence probe that decides on a re-summon
// (later_steps.h).
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "combat/flags.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/health.h"
#include "health/later_steps.h"
#include "health/pets.h"
#include "health/potion_gate.h"
#include "health/readings.h"
#include "health/stat_poll.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"

namespace corvel::health {

namespace {

const std::shared_ptr<const Regex>& pet_stat_pattern() {
    static const auto& re = *new std::shared_ptr<const Regex>(std::make_shared<Regex>(STAT_RE, Regex::IGNORECASE));
    return re;
}

std::optional<long long> whole(const std::string& digits) {
    auto v = text::parse_int(digits);
    return v ? std::optional<long long>(*v) : std::nullopt;
}

void store_pet_hp(long long hp) {
    std::lock_guard g(shared_state::info_lock);
    detail::state().pet_hp_current = hp;
}

// Shift+R answers in the character's own shape, and combat's target poll leaks in during a fight.
void read_pet_stats() {
    std::optional<RegexMatch> reply;
    {
        std::lock_guard g(shared_state::query_lock);
        reply = speech::query("shift+r", pet_stat_pattern(), 1.0);
    }
    if (!reply) return;
    const auto hp = whole(reply->group(1)), mp = whole(reply->group(2));
    if (!hp || !mp) return;
    auto& s = detail::state();
    long long char_hp, char_mp;
    {
        std::lock_guard g(shared_state::info_lock);
        char_hp = s.hp_current;
        char_mp = s.mp_current;
    }
    const bool char_leak = !(char_hp == 0 && char_mp == 0) && char_hp == *hp && char_mp == *mp;
    const bool target_leak = *mp < 1000 && combat::grind_active();
    if (char_leak || target_leak) return;
    {
        std::lock_guard g(shared_state::info_lock);
        s.pet_hp_current = *hp;
        s.pet_mp_current = *mp;
    }
    s.pet_read_fresh_t = clock::monotonic();
}

void press_pet_potion(const char* slot, const std::string& key, long long value, long long threshold,
                      long long detail::State::*stock, const char* what, const char* trace_key) {
    auto& s = detail::state();
    if (text::strip(key).empty()) return;  // no key, or one that names no key (said at the start)
    note_potion_key_down(slot);
    keyboard::keypress(key);
    long long before;
    {
        std::lock_guard g(shared_state::info_lock);
        before = s.*stock;
    }
    note_potion_press(slot, before);  // counted before arming, as the gate asks
    note_potion_used(slot);
    long long left;
    {
        std::lock_guard g(shared_state::info_lock);
        left = s.*stock;
    }
    tlog(trace_key, 5.0,
         fmt::format("pet {} {} < {} \u2014 pet potion '{}' (pet {} potions left ~{})", text::upper(what), value,
                     threshold, key, what, left));
}

// A pet that keeps reading 0 HP: ask T once more and the snapshot once more before re-summoning.
void absence_probe(long long php, long long pet_min_hp, double now) {
    auto& s = detail::state();
    if (!s.pet_auto_activate || php != 0 || s.pet_zero_polls < 2 || s.pet_activating.is_set() ||
        shared_state::pause_background.is_set() || now < s.next_pet_activate_at.load())
        return;
    std::optional<RegexMatch> t;
    {
        std::lock_guard g(shared_state::query_lock);
        t = speech::query("t", pet_t_pattern(), 0.8);
    }
    const std::optional<long long> seen = pet_hp_from_memory();
    if (seen && *seen > 0) {
        s.pet_probe_unknowns = 0;
        s.pet_zero_polls = 0;
        s.pet_read_fresh_t = clock::monotonic();
        store_pet_hp(*seen);
        tlog("pet_alive", 60.0,
             fmt::format("pet reads 0 HP by speech but the entity snapshot has it alive at {} \u2014 not re-summoning",
                         *seen));
        return;
    }
    if (t && t->matched(3)) {
        s.pet_probe_unknowns = 0;
        s.pet_zero_polls = 0;
        s.pet_read_fresh_t = clock::monotonic();
        store_pet_hp(std::max(pet_min_hp, 1LL));  // a healthy sentinel: neither a zero nor a potion call
        console::print("[health] pet reads 0 HP but the T probe shows it ACTIVE \u2014 skipping re-activation (leaked "
                       "reply); cached pet HP restored to a healthy sentinel");
        return;
    }
    if (!t && s.pet_probe_unknowns < 3) {
        const int n = ++s.pet_probe_unknowns;
        console::print("[health] pet reads 0 HP but the T probe gave no reply (" + std::to_string(n) +
                       "/3) \u2014 deferring re-activation");
        return;
    }
    s.pet_probe_unknowns = 0;
    const std::string pet_name = config::get("pet_name", "");
    if (pet_name.empty()) return;
    const long long n = ++s.pet_death_count;
    console::print("[pet] DEATH #" + std::to_string(n) + " \u2014 re-activating pet: " + pet_name);
    start_pet_activate("corvel-pet-activate", pet_name);
}

}  // namespace

void pet_watch(LoopContext& ctx, double now, bool, double) {
    auto& s = detail::state();
    ctx.last_pet_check = now;
    ctx.pet_regen_timeout = config::get_float("pet_regen_timeout", 5.0);
    read_pet_stats();
    const double fresh = s.pet_read_fresh_t.load();
    if (fresh != 0.0 && clock::monotonic() - fresh > PET_READ_STALE_SEC) {
        std::lock_guard g(shared_state::info_lock);
        s.pet_hp_current = 0;
        s.pet_mp_current = 0;
    }
    long long php, pmp;
    {
        std::lock_guard g(shared_state::info_lock);
        php = s.pet_hp_current;
        pmp = s.pet_mp_current;
    }
    note_pet_hp(php);
    const long long pet_min_hp = pet_heal_threshold();
    const long long pet_min_mp = config::get_int("pet_min_mp", 75000);
    if (php > 0) {
        s.pet_activate_streak = 0;
        s.pet_zero_polls = 0;
    } else {
        ++s.pet_zero_polls;
    }
    const std::optional<long long> seen = pet_hp_from_memory();  // never raises
    if (seen && *seen > 0) {
        if (php <= 0 || std::llabs(*seen - php) > 1000)
            tlog("pet_mem_hp", 30.0,
                 fmt::format("pet HP from the entity snapshot: {} (speech cache said {}) \u2014 the snapshot decides, it "
                             "cannot be starved by combat",
                             *seen, php));
        php = *seen;
        store_pet_hp(php);
        s.pet_read_fresh_t = clock::monotonic();
    } else if (php > 0 && pet_seen_absent()) {
        tlog("pet_ghost", 30.0,
             fmt::format("the pet is NOT in the entity snapshot but the speech cache claims {} HP \u2014 that is a leaked "
                         "reply, not a pet. Dropping it; no potion for a pet that is not out.",
                         php));
        php = 0;
        store_pet_hp(0);
    }
    if (php > 0 && php < pet_min_hp && potion_ready("pet_hp"))
        press_pet_potion("pet_hp", ctx.pet_heal_key, php, pet_min_hp, &detail::State::pet_hp_potions_available, "hp",
                         "pet_heal_fire");
    const bool mp_urgent = pmp < std::max(1LL, static_cast<long long>(0.15 * static_cast<double>(pet_min_mp)));
    if (pmp > 0 && pmp < pet_min_mp && potion_ready("pet_mp") && (php >= pet_min_hp || mp_urgent))
        press_pet_potion("pet_mp", ctx.pet_mp_key, pmp, pet_min_mp, &detail::State::pet_mp_potions_available, "mp",
                         "pet_mp_fire");
    absence_probe(php, pet_min_hp, now);
}

}  // namespace corvel::health
