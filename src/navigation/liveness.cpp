#include "navigation/liveness.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/position.h"
#include "navigation/hooks.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation {

namespace {

struct Strikes {
    std::mutex mu;
    std::vector<double> times;  // oldest first
    std::atomic<double> run_started{clock::monotonic()};
};

Strikes& strikes() {
    static Strikes& s = *new Strikes();
    return s;
}

int live_strikes_locked(const Strikes& s, double now) {
    return static_cast<int>(
        std::count_if(s.times.begin(), s.times.end(), [now](double t) { return now - t < SERVER_STRIKE_WINDOW; }));
}

}  // namespace

void note_server_silent(std::string_view reason) {
    Strikes& s = strikes();
    const double now = clock::monotonic();
    int n = 0;
    {
        std::lock_guard g(s.mu);
        s.times.push_back(now);
        if (s.times.size() > SERVER_STRIKES_KEPT)
            s.times.erase(s.times.begin(), s.times.end() - static_cast<std::ptrdiff_t>(SERVER_STRIKES_KEPT));
        n = live_strikes_locked(s, now);
    }
    if (n >= SERVER_STRIKES_NEEDED) {
        logger::log_every("nav",
                          fmt::format("server suspect: {} server operations got no reply in 10 min (last: {}) "
                                      "\u2014 position changes no longer count as proof of life",
                                      n, reason.empty() ? std::string_view("unspecified") : reason),
                          "nav.server.suspect", 120.0);
    }
}

void note_server_alive() {
    Strikes& s = strikes();
    std::lock_guard g(s.mu);
    s.times.clear();
}

bool server_suspect() {
    Strikes& s = strikes();
    const double now = clock::monotonic();
    std::lock_guard g(s.mu);
    return live_strikes_locked(s, now) >= SERVER_STRIKES_NEEDED;
}

double spoken_pos_age() {
    const double t = spoken_pos_time();
    if (t <= 0) return NEVER_SPOKEN_AGE;
    return clock::monotonic() - t;
}

bool world_is_live(std::optional<double> max_age_given) {
    double max_age = 120.0;
    if (max_age_given) {
        max_age = *max_age_given;
    } else {
        try {
            max_age = config::get_float("world_live_max_age", 120.0);
        } catch (const std::exception&) {
            corvel::quiet_error_here("nav", "read world_live_max_age");
            max_age = 120.0;
        }
        try {
            if (shared_state::pause_background.is_set())
                max_age = std::max(max_age, config::get_float("world_live_menu_max_age", 600.0));
        } catch (const std::exception&) {
            corvel::quiet_error_here("nav", "widen the world-live age for a menu pause");
        }
        try {
            auto since = shared_state::seconds_since_menu_flow();
            if (since && *since <= config::get_float("world_live_menu_grace", 120.0))
                max_age = std::max(max_age, config::get_float("world_live_menu_max_age", 600.0));
        } catch (const std::exception&) {
            corvel::quiet_error_here("nav", "widen the world-live age after a menu flow");
        }
    }
    try {
        if (spoken_pos_age() <= std::max(30.0, max_age)) return true;
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "read the spoken position's age");
    }
    try {
        auto age = game_signals_age_hook()();
        if (!age) return (clock::monotonic() - run_started()) < std::max(120.0, max_age);
        return *age <= max_age;
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "read the age of the game's signals");
        return true;
    }
}

double run_started() { return strikes().run_started.load(); }

namespace detail {

void reset_liveness() {
    Strikes& s = strikes();
    {
        std::lock_guard g(s.mu);
        s.times.clear();
    }
    s.run_started.store(clock::monotonic());
}

std::vector<double> server_strikes() {
    Strikes& s = strikes();
    std::lock_guard g(s.mu);
    return s.times;
}

}  // namespace detail

CORVEL_STATE_RESETS("navigation", nullptr, detail::reset_liveness)

}  // namespace corvel::navigation
