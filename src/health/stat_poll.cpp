// Memory HP, the R poll's schedule and its reply guards (stat_poll.h).
#include "health/stat_poll.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "combat/flags.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "config/config.h"
#include "gamehp/gamehp.h"
#include "health/health.h"
#include "health/later_steps.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"

namespace corvel::health {

namespace {

constexpr double kLowMpStreakSpan = 8.0;
constexpr int kLowMpStreakPolls = 3;

const std::shared_ptr<const Regex>& stat_pattern() {
    static const auto& re = *new std::shared_ptr<const Regex>(std::make_shared<Regex>(STAT_RE, Regex::IGNORECASE));
    return re;
}

std::optional<long long> digits(const std::string& text) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

void store_memory_hp(double now, double max_age) {
    std::optional<long long> hp;
    try {
        hp = gamehp::read_within(max_age);
    } catch (const std::exception&) {
        quiet_error_here("health", "memory HP read");  // no reading this cycle
    }
    if (!hp || *hp <= 0) return;
    auto& s = detail::state();
    std::lock_guard g(shared_state::info_lock);
    s.hp_current = *hp;
    note_char_hp(*hp);
    s.hp_read_time = now;
    note_mem_hp_liveness(*hp);
}

std::optional<long long> memory_hp_at_key() {
    try {
        return gamehp::raw_read();  // the cycle's own fresh read, unless the cycle's heal took long
    } catch (const std::exception&) {
        quiet_error_here("health", "memory HP read at the R key");
        return std::nullopt;
    }
}

PollSchedule poll_schedule(const LoopContext& ctx) {
    PollSchedule p;
    p.grind_now = combat::grind_active();
    long long hp, pet_hp;
    {
        std::lock_guard g(shared_state::info_lock);
        hp = detail::state().hp_current;
        pet_hp = detail::state().pet_hp_current;
    }
    const long long min_hp = heal_threshold();
    const long long pet_min_hp = pet_heal_threshold();
    if (hp > 0 && hp < min_hp)
        p.eff_regen_timeout = std::min(ctx.regen_timeout, 1.0);
    else if (p.grind_now && hp >= static_cast<long long>(1.5 * static_cast<double>(min_hp)))
        p.eff_regen_timeout = std::max(ctx.regen_timeout, 6.0);
    else
        p.eff_regen_timeout = ctx.regen_timeout;
    if (p.grind_now && pet_hp >= static_cast<long long>(1.2 * static_cast<double>(pet_min_hp)))
        p.eff_pet_timeout = std::max(ctx.pet_regen_timeout, 8.0);
    else
        p.eff_pet_timeout = ctx.pet_regen_timeout;
    return p;
}

std::optional<RegexMatch> query_stat() {
    std::lock_guard g(shared_state::query_lock);
    return speech::query("r", stat_pattern(), 1.0);
}

ReplyVerdict take_stat_reply(const RegexMatch& reply, LoopContext& ctx) {
    auto& s = detail::state();
    const auto hp_read = digits(reply.group(1));
    const auto mp_read_opt = digits(reply.group(2));
    long long prev_mp;
    {
        std::lock_guard g(shared_state::info_lock);
        prev_mp = s.mp_current;
    }
    // Digits beyond any real pool cannot be ours: kept out like a leaked reply.
    const bool junk = !hp_read || !mp_read_opt;
    const long long hp = hp_read.value_or(0), mp_read = mp_read_opt.value_or(0);

    const bool implausible = prev_mp > 5000 && static_cast<double>(mp_read) < static_cast<double>(prev_mp) * 0.05;
    const bool target_leak = mp_read < 1000 && prev_mp > 5000 && (combat::grind_active() || implausible);
    try {
        combat::maybe_remove_debuff(reply.group(0));
    } catch (const std::exception&) {
        quiet_error_here("health", "debuff watch");
    }
    const bool zero_leak = hp == 0 && mp_read == 0;
    if (target_leak && implausible)
        tlog("r_leak_drop", 30.0,
             fmt::format("ignored R reply {}; {} \u2014 MP cannot fall from {} to {} between polls; that is another "
                         "entity answering, not us",
                         hp, mp_read, prev_mp, mp_read));
    if (zero_leak)
        tlog("r_zero", 30.0,
             "ignored R reply 0; 0 \u2014 not a valid character reading (leaked target reply); keeping last HP so "
             "healing stays armed");
    if (target_leak && !zero_leak) {
        const double now_r = clock::monotonic();
        if (ctx.low_mp_streak == 0) ctx.low_mp_since = now_r;
        ++ctx.low_mp_streak;
        if (ctx.low_mp_streak >= kLowMpStreakPolls && now_r - ctx.low_mp_since >= kLowMpStreakSpan) {
            {
                std::lock_guard g(shared_state::info_lock);
                s.mp_current = mp_read;
            }
            logger::log("health",
                        fmt::format("every R poll for {:.0f}s has said MP is ~{} while the cache said {} \u2014 that "
                                    "is not a leak, the mana pool really is empty. Believing it (MP only; HP cache "
                                    "untouched) so the blue potion can fire.",
                                    now_r - ctx.low_mp_since, mp_read, prev_mp));
            ctx.low_mp_streak = 0;
        }
    } else {
        ctx.low_mp_streak = 0;
    }
    if (target_leak || zero_leak || junk) {
        tlog("r_leak", 30.0,
             fmt::format("ignored R reply {}; {} \u2014 target-shaped while grinding; keeping last reading", hp,
                         mp_read));
        ctx.no_data_count = 0;
        return ReplyVerdict::ignored;
    }
    {
        std::lock_guard g(shared_state::info_lock);
        s.hp_current = hp;
        note_char_hp(hp);
        s.mp_current = mp_read;
        note_char_mp(mp_read);
        s.hp_read_time = clock::monotonic();
        note_speech_hp_liveness(hp);
    }
    try {
        gamehp::calibrate(hp, ctx.mem_hp_at_poll);
    } catch (const std::exception&) {
        quiet_error_here("health", "memory HP calibration");
    }
    ctx.no_data_count = 0;
    return ReplyVerdict::accepted;
}

ReplySnapshot trace_reply() {
    ReplySnapshot r;
    r.min_hp = heal_threshold();
    r.min_mp = mp_threshold();
    {
        std::lock_guard g(shared_state::info_lock);
        r.hp = detail::state().hp_current;
        r.mp = detail::state().mp_current;
    }
    tlog("hp_trace", 60.0, fmt::format("HP {} / min {}; MP {} / min {}", r.hp, r.min_hp, r.mp, r.min_mp));
    if (r.hp > 0 && r.hp < std::max(1LL, r.min_hp / 2))
        tlog("hp_low", 5.0, fmt::format("LOW HP WARNING: {} \u2014 below half of min_hp ({})", r.hp, r.min_hp));
    return r;
}

}  // namespace corvel::health
