#include "items/bag_load.h"

#include <cstdint>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "actions/coordination.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/text.h"
#include "base/threads.h"
#include "combat/flags.h"
#include "combat/hooks.h"
#include "config/config.h"
#include "health/health.h"
#include "health/pets.h"
#include "items/capacity.h"
#include "items/deposit.h"
#include "items/holds.h"
#include "items/items.h"
#include "items/shards.h"
#include "logger/logger.h"
#include "patrol/neighbours.h"
#include "shared_state/abort_pump.h"

namespace corvel::items {

namespace {

struct BagLoadState {
    std::mutex load_mu;  // leaf: the triple is read and written whole
    BagLoad load;
    std::atomic<bool> warned{false}, start_checked{false};
    std::atomic<double> full_since{0.0};
    std::atomic<bool> deposit_needed{false};
    std::atomic<double> deposit_needed_since{0.0}, deposit_failed_at{0.0};
    // Entered by the deciding thread, left by the quit thread.
    SingleFlight quit;
};

BagLoadState& bag_load_state() {
    static BagLoadState& s = *new BagLoadState;
    return s;
}

void blog(const std::string& message, const logger::Speak& speak = {}) {
    quietly("bag", "bag line", [&] { logger::log("bag", message, speak); });
}

void quit_worker(bool announce) {
    struct Leave {
        ~Leave() { bag_load_state().quit.leave(); }
    } leave;
    try {
        if (announce)
            logger::log("bag", "bag OVERWEIGHT \u2014 farming cannot continue; quitting the game (owner's rule)",
                        {.also_speak = true, .speak_text = "Bag is full. Quitting the game."});
        // Everything that moves or acts goes quiet first; one guard: a failure skips the rest.
        try {
            actions::stop_go();
            combat::disable_single_target_attack();
            health::disable_regen();
            health::disable_pet_regen();
            health::disable_pet_food();
            health::disable_pet_auto_activate();
        } catch (const std::exception&) {
            quiet_error_here("bag", "silencing before the quit");
        }
        quit_game(60.0);
        shared_state::stop_run();
    } catch (const std::exception&) {
        const std::string trace = text::rstrip(describe_current().full);
        blog("overweight-quit error:\n" + trace);
    }
}

}  // namespace

std::optional<long long> bag_headroom() {
    const BagLoad b = bag_load();
    if (b.maximum <= 0 || b.time <= 0.0) return std::nullopt;
    return std::max(0LL, b.maximum - b.current);
}

void note_bag_load(long long cur, long long mx) {
    if (mx <= 0) return;
    auto& s = bag_load_state();
    const double now = clock::monotonic();
    {
        std::lock_guard g(s.load_mu);
        s.load = {cur, mx, now};
    }
    const double fraction = static_cast<double>(cur) / static_cast<double>(mx);
    // Saturated: a reading no bag can hold (a damaged answer) must not wrap into a negative share.
    const auto held = [](double share) {
        return share >= 9.2e18 ? INT64_MAX : share <= -9.2e18 ? INT64_MIN : static_cast<long long>(share);
    };
    const long long percent = held(text::round_half_even(fraction * 100.0));
    long long spare = 0;
    if (__builtin_sub_overflow(mx, cur, &spare)) spare = cur > 0 ? INT64_MIN : INT64_MAX;
    blog(fmt::format("load {}/{} ({}% full, {} spare)", cur, mx, percent, spare));

    if (!s.start_checked.exchange(true) && fraction >= BAG_SELL_AT_START) {
        blog(fmt::format("the bag is already {}% full at the start of the session \u2014 clearing it before farming",
                         percent),
             {.also_speak = true, .speak_text = "The bag is full. Selling before we start."});
        try {
            bag_full_response(false);
        } catch (const std::exception&) {
            quiet_error_here("bag", "start-of-session clearing");
        }
        return;
    }

    if (fraction >= BAG_WARN_AT && !s.warned.exchange(true)) {
        const long long whole = held(fraction * 100.0);
        blog(fmt::format("the bag is {}% full \u2014 clear it soon or farming will have to stop", percent),
             {.also_speak = true,
              .speak_text = fmt::format("Warning: your bag is {} percent full. Clear it soon, or the bot will have "
                                        "to stop.",
                                        whole)});
    }

    const long long room = spare;
    if (room >= std::max<long long>(config::get_int("restock_min_buy", 10), 1) * 2) {
        clear_bag_capped(fmt::format("{} units free again", room));
        const long long floor =
            std::max(ROOM_BACK_FLOOR, static_cast<long long>(static_cast<double>(mx) * ROOM_BACK_FRACTION));
        if (s.deposit_needed.load() && room >= floor) {
            s.deposit_needed.store(false);
            s.deposit_needed_since.store(0.0);
            blog(fmt::format("room is back ({} units free) \u2014 the bag-clear errand is no longer needed", room));
        }
    }

    const long long quit_headroom = config::get_int("bag_quit_headroom", 20);
    if (room > quit_headroom) {
        s.full_since.store(0.0);
        return;
    }
    const double since = s.full_since.load();
    if (since <= 0.0) {
        s.full_since.store(now);
        return;
    }
    if (now - since >= BAG_FULL_FOR) {
        s.full_since.store(0.0);
        blog(fmt::format("the bag has been full ({}/{}, {} spare) for over a minute and nothing can be picked up or "
                         "bought",
                         cur, mx, room),
             {.also_speak = true, .speak_text = "Bag is full."});
        bag_full_response(false);
    }
}

void bag_full_response(bool announce) {
    auto& s = bag_load_state();
    const bool can_sell = !sell_shards_config().empty();
    const CapacityLists lists = capacity_lists();
    const bool can_deposit =
        config::get_bool("bag_deposit_errand", false) || !lists.storage.empty() || !lists.discard.empty();
    if (!can_sell && !can_deposit) {
        quit_for_full_bag(announce);
        return;
    }
    const double now = clock::monotonic();
    const double failed_at = s.deposit_failed_at.load();
    if (failed_at > 0.0 && now - failed_at < ERRAND_TIME_LIMIT) {
        blog("the bag is full and the last bag-clear trip failed \u2014 stopping (owner's rule)");
        quit_for_full_bag(announce);
        return;
    }
    const double since = s.deposit_needed_since.load();
    if (s.deposit_needed.load() && since > 0.0 && now - since > ERRAND_TIME_LIMIT) {
        blog("the bag-clear trip has been pending for 30 minutes with the bag still full \u2014 stopping (owner's rule)");
        quit_for_full_bag(announce);
        return;
    }
    if (s.deposit_needed.load()) return;
    s.deposit_needed_since.store(now);
    s.deposit_needed.store(true);
    if (can_sell)
        blog("the bag is full \u2014 booking a shard-selling trip to the Shard Broker",
             {.also_speak = true, .speak_text = "Bag is full. Going to sell shards."});
    else
        blog("the bag is full \u2014 booking the experimental deposit errand (enabled by config)",
             {.also_speak = true, .speak_text = "Bag is full. Going to the city to deposit loot."});
}

void quit_for_full_bag(bool announce) {
    auto& s = bag_load_state();
    if (!s.quit.try_enter()) return;
    try {
        patrol::neighbours::set_result(BAG_FULL_RESULT);
    } catch (const std::exception&) {
        quiet_error_here("bag", "run result");
    }
    try {
        threads::start_daemon("corvel-overweight-quit", [announce] { quit_worker(announce); });
    } catch (...) {
        s.quit.leave();  // no thread to leave it: the next decision may try again
        throw;
    }
}

void reset_bag_load_state() {
    auto& s = bag_load_state();
    {
        std::lock_guard g(s.load_mu);
        s.load = {};
    }
    s.warned.store(false);
    s.full_since.store(0.0);
    s.deposit_needed.store(false);
    s.deposit_needed_since.store(0.0);
    s.deposit_failed_at.store(0.0);
    set_deposit_storage_full(false);
    forget_money_caps();
    clear_bag_capped("new run");
}

BagLoad bag_load() {
    auto& s = bag_load_state();
    std::lock_guard g(s.load_mu);
    return s.load;
}
bool bag_load_warned() { return bag_load_state().warned.load(); }
bool bag_start_checked() { return bag_load_state().start_checked.load(); }
double bag_full_since() { return bag_load_state().full_since.load(); }
bool deposit_needed() { return bag_load_state().deposit_needed.load(); }
double deposit_needed_since() { return bag_load_state().deposit_needed_since.load(); }
double deposit_failed_at() { return bag_load_state().deposit_failed_at.load(); }
void set_deposit_needed(bool on, double since) {
    bag_load_state().deposit_needed_since.store(since);
    bag_load_state().deposit_needed.store(on);
}
void set_deposit_failed_at(double at) { bag_load_state().deposit_failed_at.store(at); }
bool bag_quit_running() { return bag_load_state().quit.busy(); }

namespace detail {
void reset_bag_load_for_tests() {
    reset_bag_load_state();
    bag_load_state().start_checked.store(false);
}
void set_bag_start_checked(bool on) { bag_load_state().start_checked.store(on); }
}  // namespace detail

CORVEL_STATE_RESETS("items", reset_bag_load_state, detail::reset_bag_load_for_tests)

}  // namespace corvel::items
