// A threshold above the character's full pool (full_pool.h).
#include "health/full_pool.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/quiet.h"
#include "config/config.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace {

constexpr double kDrinkSettle = 0.5;        // a drink shows in the reading within this
constexpr double kTopPressProofWait = 5.0;  // a top press with no proof by then proves nothing

struct PoolState {
    std::atomic<long long>& max_seen;
    std::atomic<long long>& full_known;
    detail::State::TopPress& press;
    long long detail::State::*count_heard;  // the potion's count as the game's count lines last said it
};

PoolState pool_state(Pool pool) {
    auto& s = detail::state();
    if (pool == Pool::hp) return {s.hp_max_seen, s.full_hp_known, s.hp_top_press, &detail::State::hp_last_announced};
    return {s.mp_max_seen, s.full_mp_known, s.mp_top_press, &detail::State::mp_last_announced};
}

long long count_heard(const PoolState& p) {
    std::lock_guard g(shared_state::info_lock);
    return detail::state().*p.count_heard;
}

std::string full_pool_line(Pool pool, long long full) {
    if (pool == Pool::hp)
        return fmt::format("min_hp {} is above your character's full HP of {}; the bot heals below {}, half of it.",
                           config::get_int("min_hp", 25000), full, share_of_full_hp(full));
    return fmt::format("min_mp {} is above your character's full MP of {}; the bot drinks an MP potion below {}, half "
                       "of it.",
                       config::get_int("min_mp", 40000), full, share_of_full_hp(full));
}

}  // namespace

bool note_top_press(Pool pool, double now, long long value, long long threshold) {
    const PoolState p = pool_state(pool);
    if (p.full_known.load() > 0 || value < p.max_seen.load() || threshold < value) return false;
    p.press = {value, count_heard(p), now};
    return true;
}

void stamp_top_press(Pool pool) { pool_state(pool).press.at = clock::monotonic(); }

// Only a reading taken once the drink could show proves it: an older one (the R poll waits out a menu
// flow, a slow reply) still holds the value from before the drink.
void judge_top_press(Pool pool, double now, long long value, double read_time) {
    const PoolState p = pool_state(pool);
    if (p.press.value <= 0 || now - p.press.at < kDrinkSettle) return;
    if (count_heard(p) == p.press.consumed || read_time - p.press.at < kDrinkSettle) {
        if (now - p.press.at > kTopPressProofWait) p.press.value = 0;  // no proof either way
        return;
    }
    const long long full = p.press.value;
    p.press.value = 0;
    if (value <= 0 || value > full) return;  // it rose: the pool was not full
    p.full_known = full;
    quietly("health", "threshold above the full pool line",
            [&] { logger::log("health", full_pool_line(pool, full), {.also_speak = true}); });
}

}  // namespace corvel::health
