// HP readings and thresholds (readings.h) and the plain getters of health.h.
#include "health/readings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "config/config.h"
#include "health/health.h"
#include "health/state_internal.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace {
constexpr long long kCharHpCeiling = 100000000;  // a reading this large is a misread, never a maximum
}

HpReading hp_reading() {
    long long hp;
    double t;
    {
        std::lock_guard g(shared_state::info_lock);
        hp = detail::state().hp_current;
        t = detail::state().hp_read_time;
    }
    return {hp, t > 0.0 ? clock::monotonic() - t : NEVER_READ_AGE};
}

void note_char_hp(long long hp) {
    auto& s = detail::state();
    if (hp > 0 && hp < kCharHpCeiling && hp > s.hp_max_seen.load()) s.hp_max_seen = hp;
}

void note_char_mp(long long mp) {
    auto& s = detail::state();
    if (mp > 0 && mp < kCharHpCeiling && mp > s.mp_max_seen.load()) s.mp_max_seen = mp;
}

void reset_hp_max() {
    auto& s = detail::state();
    s.hp_max_seen = 0;
    s.full_hp_known = 0;
    s.hp_top_press = {};
    s.mp_max_seen = 0;
    s.full_mp_known = 0;
    s.mp_top_press = {};
}

long long share_of_full_hp(long long full) {
    return std::max(1LL, full * FULL_HP_SHARE_PCT / 100);
}

bool pool_reads_full(const std::string& slot, double max_age) {
    auto& s = detail::state();
    long long value = 0;
    double read_at = 0.0;
    {
        std::lock_guard g(shared_state::info_lock);
        value = slot == "hp" ? s.hp_current : slot == "mp" ? s.mp_current : 0;
        read_at = s.hp_read_time;  // one reply holds HP and MP
    }
    const long long top = slot == "hp" ? s.hp_max_seen.load() : s.mp_max_seen.load();
    return value > 0 && value >= top && read_at > 0.0 && clock::monotonic() - read_at <= max_age;
}

long long mp_threshold() {
    const long long min_mp = config::get_int("min_mp", 40000);
    // As for HP: a threshold a drink proved above the full MP would drink at full mana every cooldown,
    // and the shared cooldown would keep the red potion locked meanwhile.
    const long long full = detail::state().full_mp_known.load();
    return full > 0 && full >= detail::state().mp_max_seen.load() && min_mp >= full ? share_of_full_hp(full) : min_mp;
}

long long heal_threshold() {
    const long long absolute = config::get_int("min_hp", 25000);
    const double pct = config::get_float("min_hp_pct", 0.0);
    const long long max_seen = detail::state().hp_max_seen.load();
    const long long threshold =
        pct <= 0.0 || max_seen <= 0 ? absolute
                                    : std::max(static_cast<long long>(std::trunc(static_cast<double>(max_seen) * pct / 100.0)), absolute);
    // A threshold the character never rises above would drink at full health, every cooldown, until
    // the bag is empty: once a drink proved the full HP, the character is healed below a share of it.
    const long long full = detail::state().full_hp_known.load();
    return full > 0 && full >= max_seen && threshold >= full ? share_of_full_hp(full) : threshold;
}

void note_pet_hp(long long hp) {
    auto& max_seen = detail::state().pet_hp_max_seen;
    long long seen = max_seen.load();
    while (hp > seen && !max_seen.compare_exchange_weak(seen, hp)) {
    }
}

void reset_pet_hp_max() { detail::state().pet_hp_max_seen = 0; }

long long pet_heal_threshold() {
    const long long absolute = config::get_int("pet_min_hp", 75000);
    const double pct = config::get_float("pet_min_hp_pct", 80.0);
    const long long max_seen = detail::state().pet_hp_max_seen.load();
    if (pct <= 0.0 || max_seen <= 0) return absolute;
    return std::max(static_cast<long long>(std::trunc(static_cast<double>(max_seen) * pct / 100.0)), 1LL);
}

long long get_hp() {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().hp_current;
}

long long get_mp() {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().mp_current;
}

CORVEL_HOOK(hp_current_hook, long long(), [] { return get_hp(); })

}  // namespace corvel::health
