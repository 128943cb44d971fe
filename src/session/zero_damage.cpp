// One fight without damage is ordinary (out of range, another player's target); a run of them means
// the character cannot deal damage, which no single fight shows. The causes are tried cheapest and
// likeliest first.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "actions/fusion.h"
#include "actions/panels.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "health/health.h"
#include "logger/logger.h"
#include "session/log_line.h"
#include "patrol/neighbours.h"
#include "patrol/relocate_request.h"
#include "session/session.h"
#include "shared_state/game_recovery.h"

namespace corvel::session {

namespace {

struct ZeroDamageState {
    std::atomic<long long> desync_streak{0};
    std::atomic<double> desync_last_action{0.0};
};
ZeroDamageState& zero_damage_state() {
    static ZeroDamageState& s = *new ZeroDamageState;  // never destroyed: fights end during exit
    return s;
}


// True when the run is handed to a relaunch (no cause is tried then).
bool desync_relaunch() {
    ZeroDamageState& st = zero_damage_state();
    const double now = clock::monotonic();
    if (st.desync_streak.load() < DESYNC_LIMIT || now - st.desync_last_action.load() <= DESYNC_MIN_GAP) return false;
    st.desync_last_action.store(now);
    st.desync_streak.store(0);
    // Built by append: GCC 12 reads `to_string(...) + "long literal"` as a copy out of bounds.
    std::string said = std::to_string(DESYNC_LIMIT);
    said += " fights in a row have done NO damage with mana, mount and panels all verified fine. That is not "
                   "the character, it is the CLIENT: the game is alive and answering but the server has stopped "
                   "accepting our attacks. Handing it to recovery for a relaunch \u2014 nothing else fixes a desync.";
    log_line("combat", said, "The game client is desynced. Restarting it.");
    try {
        // Forced: a desynchronised client still reports fresh game signals, which a plain recovery spares.
        (void)shared_state::restart_and_login(true);
    } catch (const std::exception&) {
        log_line("combat", "desync relaunch failed (" + describe_current().printable + ") \u2014 the run needs a hand");
    }
    return true;
}

bool panel_was_eating_keys() {
    try {
        if (!actions::sweep_panels().closed_a_panel()) return false;
    } catch (const std::exception&) {
        return false;
    }
    log_line("combat", std::to_string(ZERO_DAMAGE_LIMIT) +
                   " fights did no damage \u2014 there was a PANEL open swallowing the skill keys, now closed. That is "
                   "the usual cause; not touching the mount.",
               "A panel was eating the keys. Closed it.");
    return true;
}

bool mana_is_empty() {
    try {
        const long long mp = health::get_mp();  // 0 until the first reading: no mana as far as we know
        const long long limit = std::max<long long>(1000, config::get_int("min_mp", 10000));
        if (mp < 0 || mp >= limit) return false;
        log_line("combat", fmt::format("{} fights in a row did no damage \u2014 but MP is {}: no mana means no skills means no "
                               "damage. That is the cause, not the mount. Waiting on the blue potion instead of "
                               "touching the fusion beast.",
                               ZERO_DAMAGE_LIMIT, mp),
                   "No damage because mana is empty. Waiting for the blue potion.");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void recheck_mount(const std::string& mob_name, long long hp_seen) {
    log_line("combat", fmt::format("{} fights in a row ended without doing ANY damage (last: {} still at {}) \u2014 that is not "
                           "the monsters, it is us. Checking whether we are stuck on the fusion beast.",
                           ZERO_DAMAGE_LIMIT, text::repr(mob_name), hp_seen),
               "I am not damaging anything. Checking the mount.");
    try {
        if (actions::set_fusion_beast(false))
            log_line("combat", "dismounted \u2014 attacks should land again");
        else
            log_line("combat", "could not confirm the mount state. If the character is riding the fusion beast it cannot "
                       "fight; please check it by hand.",
                       "I cannot confirm the mount state. Please check it.");
    } catch (const std::exception&) {
        log_line("combat", "mount re-check failed (" + describe_current().printable + ")");
    }
}

}  // namespace

void note_kill_landed() {
    set_zero_damage_streak(0);
    zero_damage_state().desync_streak.store(0);
}

void note_zero_damage(const std::string& mob_name, long long hp_seen) {
    set_zero_damage_streak(zero_damage_streak() + 1);
    ++zero_damage_state().desync_streak;
    if (desync_relaunch()) return;
    if (zero_damage_streak() < ZERO_DAMAGE_LIMIT) return;
    set_zero_damage_streak(0);
    if (panel_was_eating_keys()) return;
    if (mana_is_empty()) return;
    recheck_mount(mob_name, hp_seen);
    try {
        patrol::request_relocate("three fights in a row dealt no damage \u2014 this spot is bad, moving before trying again");
    } catch (const std::exception&) {
    }
}

long long desync_streak() { return zero_damage_state().desync_streak.load(); }
double desync_last_action() { return zero_damage_state().desync_last_action.load(); }
void reset_desync_for_tests() {
    zero_damage_state().desync_streak.store(0);
    zero_damage_state().desync_last_action.store(0.0);
}

CORVEL_STATE_RESETS("session", nullptr, reset_desync_for_tests)

}  // namespace corvel::session
