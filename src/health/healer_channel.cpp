// The healer channel (healer_channel.h).
#include "health/healer_channel.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "combat/flags.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "config/config.h"
#include "gamehp/gamehp.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/rearm.h"
#include "health/state_internal.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

CORVEL_HOOK(channel_thread_start_hook, std::shared_ptr<threads::Thread>(std::string, std::function<void()>),
            [](std::string name, std::function<void()> body) {
                return threads::start_daemon(std::move(name), std::move(body));
            })

bool healer_recovery_active() { return detail::state().healer_recovering.is_set(); }

bool start_healer_channel(long long min_hp, const std::string& skill_key, double skill_cd) {
    auto& s = detail::state();
    if (!s.healer_channel_claim.try_enter()) return true;  // one channel at a time
    s.healer_recovering.set();
    try {
        channel_thread_start_hook()("corvel-healer-channel",
                                    [min_hp, skill_key, skill_cd] { healer_channel_worker(min_hp, skill_key, skill_cd); });
    } catch (...) {
        // No thread will ever give the claim back: undo it here, or combat idles for good.
        s.healer_recovering.clear();
        s.healer_channel_claim.leave();
        throw;
    }
    tlog("healer_channel", 5.0,
         fmt::format("HP below {} mid-grind \u2014 healer channel started (combat idles, target kept)", min_hp));
    return true;
}

namespace {

long long channel_hp() {
    std::optional<long long> hp;
    if (gamehp::trusted()) {
        try {
            hp = gamehp::read();
        } catch (const std::exception&) {
            quiet_error_here("health", "channel memory HP read");  // the cached HP decides
        }
    }
    if (hp) return *hp;
    std::lock_guard g(shared_state::info_lock);
    return detail::state().hp_current;
}

void channel_loop(long long min_hp, const std::string& skill_key) {
    auto& s = detail::state();
    const double cap = std::max(5.0, config::get_float("healer_combat_heal_max_seconds", 20.0));
    const double started = clock::monotonic();
    int casts = 0;
    while (s.running && !shared_state::pause_background.is_set()) {
        if (clock::monotonic() - started > cap) {
            tlog("healer_channel", 5.0,
                 fmt::format("healer channel CAP ({:.0f}s) hit after {} casts \u2014 yielding back to combat", cap,
                             casts));
            return;
        }
        try {
            if (combat::debuff_remove_pending()) return;  // the cleanse goes first
        } catch (const std::exception&) {
            quiet_error_here("health", "channel debuff flag read");
        }
        held_cast_hook()(skill_key, CHANNEL_CAST_HOLD);
        ++casts;
        const long long hp = channel_hp();
        if (hp <= 0) return;  // dead, or nothing to read
        if (hp >= min_hp) {
            tlog("healer_channel", 5.0,
                 fmt::format("healer channel recovered HP to {} (>= {}) after {} casts", hp, min_hp, casts));
            return;
        }
        std::this_thread::sleep_for(clock::real_span(std::max(0.0, CHANNEL_SWING - CHANNEL_CAST_HOLD)));
    }
}

}  // namespace

void healer_channel_worker(long long min_hp, const std::string& skill_key, double skill_cd) {
    // Whatever ends the channel, an error included: the skill closed for one cooldown, combat back.
    struct End {
        double skill_cd;
        ~End() {
            auto& st = detail::state();
            st.hp_heal_ready = false;
            // A timer that cannot start must not keep the heal skill closed for good.
            try {
                rearm_after(std::max(0.0, skill_cd), reset_hp_heal);
            } catch (...) {  // destructor: nothing may leave it; the skill opens at once instead
                reset_hp_heal();
            }
            st.healer_recovering.clear();
            st.healer_channel_claim.leave();
        }
    } end{skill_cd};
    channel_loop(min_hp, skill_key);
}

}  // namespace corvel::health
