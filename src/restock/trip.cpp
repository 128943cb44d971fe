#include "restock/trip.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "actions/coordination.h"
#include "shared_state/errands.h"
#include "actions/panels.h"
#include "base/clock.h"
#include "base/state_resets.h"
#include "combat/flags.h"
#include "config/config.h"
#include "items/holds.h"
#include "restock/restock.h"
#include "restock/trip_log.h"
#include "shared_state/abort_pump.h"
#include "shared_state/game_recovery.h"

namespace corvel::restock {

CORVEL_HOOK(auto_restock_once_hook, bool(const RestockArgs&), [](const RestockArgs& a) { return auto_restock_once_real(a); })
CORVEL_HOOK(note_restock_hook, void(), [] {})

namespace {

constexpr double RETRY_DEATH_POLL = 0.2;  // how soon a death ends the wait between attempts
constexpr double OVERTAKEN_TRIP_WAIT = 30.0;  // the most a trip waits for one a death overtook

// Alive while its thread is: the claim keeps a weak reference, so a holder that ended is seen as gone.
std::shared_ptr<int>& thread_token() {
    thread_local std::shared_ptr<int> token = std::make_shared<int>(0);
    return token;
}

struct TripFlightState {
    std::mutex m;
    std::optional<std::thread::id> thread;
    std::weak_ptr<int> alive;
    double t = 0.0;
    long long death_gen = 0;  // the death generation when the claim was taken
    int depth = 0;  // nested calls on the holding thread; only the outermost release frees the claim
    std::atomic<double> last_failure{0.0};
    std::mutex map_m;
    std::string last_map;
    std::atomic<bool> no_way_told{false};
};
TripFlightState& trip_flight_state() {
    static TripFlightState& s = *new TripFlightState();  // never destroyed: trips may end during exit
    return s;
}

// Set by an attempt of this thread's call that makes retrying useless; each call starts it afresh.
thread_local bool attempts_over = false;

// Empties the trip's record, frees the claim and resumes combat, on every way out of auto_restock.
struct TripFinish {
    ~TripFinish() {
        forget_acquired();
        restock_release();
        if (restock_combat_paused()) {
            set_restock_combat_paused(false);
            detail::guarded_step([] { combat::enable_single_target_attack(); });
        }
    }
};

// A death since the call began (over or not) or a game relaunch ends the call: no retry, no Escape
// sweep and no wait, since every key would go into the respawn menu or the login walk, and the
// recovery brings the character back itself.
bool trip_stands_down() {
    const std::string_view cause = shared_state::errand_end_cause();
    if (cause.empty()) return false;
    if (cause == "death")
        detail::trip_log("death recovery started \u2014 abandoning this restock so the respawn menu isn't fought");
    else
        detail::trip_log("the game is being restarted \u2014 abandoning this restock so no key goes into its login walk");
    return true;
}

}  // namespace

bool restock_claim() {
    auto& s = trip_flight_state();
    const double now = clock::monotonic();
    const auto me = std::this_thread::get_id();
    std::lock_guard g(s.m);  // the test and the take are one step for concurrent callers
    if (s.thread && !s.alive.expired() && now - s.t < RESTOCK_CLAIM_STALE) {
        if (*s.thread != me) return false;
        ++s.depth;
        return true;
    }
    s.thread = me;
    s.alive = thread_token();
    s.t = now;
    s.depth = 1;
    s.death_gen = shared_state::death_generation();
    return true;
}

namespace {

// Held by a live trip of another thread that a death has overtaken since it claimed: that trip stands
// down within a poll of its errand checks.
bool held_by_an_overtaken_trip() {
    auto& s = trip_flight_state();
    std::lock_guard g(s.m);
    return s.thread && *s.thread != std::this_thread::get_id() && !s.alive.expired() &&
           s.death_gen != shared_state::death_generation();
}

// The claim, waiting for a trip a death overtook to let go of it: a respawn can be quicker than that
// trip's standing down, and the resume's trip would be refused.
bool claim_after_overtaken_trips() {
    if (restock_claim()) return true;
    if (!held_by_an_overtaken_trip()) return false;
    detail::trip_log("the trip the death overtook is still standing down \u2014 waiting for it before this one");
    const double until = clock::monotonic() + OVERTAKEN_TRIP_WAIT;
    while (clock::monotonic() < until) {
        shared_state::check_abort();
        clock::sleep(RETRY_DEATH_POLL);
        if (restock_claim()) return true;
        if (!held_by_an_overtaken_trip()) return false;
    }
    return false;
}

}  // namespace

void restock_release() {
    auto& s = trip_flight_state();
    std::lock_guard g(s.m);
    if (!s.thread || *s.thread != std::this_thread::get_id()) return;
    if (--s.depth > 0) return;
    s.thread.reset();
    s.alive.reset();
    s.t = 0.0;
    s.depth = 0;
}

std::optional<std::thread::id> restock_claim_holder() {
    auto& s = trip_flight_state();
    std::lock_guard g(s.m);
    return s.thread;
}

double last_restock_failure() { return trip_flight_state().last_failure.load(); }
void set_last_restock_failure(double t) { trip_flight_state().last_failure.store(t); }

std::string last_restock_map() {
    auto& s = trip_flight_state();
    std::lock_guard g(s.map_m);
    return s.last_map;
}

namespace detail {
void set_last_restock_map(const std::string& name) {
    auto& s = trip_flight_state();
    std::lock_guard g(s.map_m);
    s.last_map = name;
}

void end_attempts() { attempts_over = true; }

bool no_way_told_once() { return trip_flight_state().no_way_told.exchange(true); }

void reset_trip_state() {
    auto& s = trip_flight_state();
    {
        std::lock_guard g(s.m);
        s.thread.reset();
        s.alive.reset();
        s.t = 0.0;
        s.depth = 0;
    }
    s.last_failure.store(0.0);
    s.no_way_told.store(false);
}
}  // namespace detail

bool auto_restock(const RestockArgs& args) {
    if (!detail::wait_out_a_relaunch()) return false;
    if (!claim_after_overtaken_trips()) {
        detail::trip_log("another restock is already mid-trip — refusing to run a second one into the same menus "
                         "(the caller's between-leg re-call will try again once it is done)");
        return false;
    }
    TripFinish finish;
    const shared_state::ErrandToken errand;  // a death from here on ends every errand of the call
    const long long tries = std::max<long long>(1, config::get_int("restock_max_attempts", 3));
    const double delay = std::max(0.0, config::get_float("restock_retry_delay", 5.0));
    forget_acquired();
    set_restock_combat_paused(false);
    attempts_over = false;
    for (long long attempt = 1; attempt <= tries; ++attempt) {
        if (trip_stands_down()) return false;
        if (auto_restock_once(args)) return true;
        if (trip_stands_down()) return false;
        if (attempts_over) {
            // A refusal or a scan that failed: the next cycles wait out the cooldown instead of
            // pressing the potion keys and scanning the bag again for the same answer.
            set_last_restock_failure(clock::monotonic());
            return false;
        }
        if (!items::money_capped_names().empty() && acquired_this_trip_all().empty()) {
            detail::trip_log("not retrying: nothing was bought and the reason is money, not a flow that went wrong. "
                             "The purse will not refill between attempts — going back to farming, and the next "
                             "trip will try to sell first.",
                             "Cannot afford the restock. Back to farming.");
            return false;
        }
        if (attempt < tries) {
            detail::trip_log(fmt::format("restock attempt {}/{} failed; retrying in {:.0f}s before farming", attempt,
                                         tries, delay),
                             "Restock failed. Retrying before farming.");
            detail::guarded_step([] { actions::ensure_no_panels(); });
            // A plain sleep (the attempt's own waits take the abort) that a death cuts short; the
            // next round's check then stands down.
            const double until = clock::monotonic() + delay;
            while (!shared_state::errand_ends() && clock::monotonic() < until)
                clock::sleep(std::min(RETRY_DEATH_POLL, std::max(0.0, until - clock::monotonic())));
        }
    }
    set_last_restock_failure(clock::monotonic());
    detail::trip_log(fmt::format("restock still failing after {} attempts; deferring to the next cycle", tries));
    return false;
}

CORVEL_STATE_RESETS("restock", nullptr, detail::reset_trip_state)

}  // namespace corvel::restock
