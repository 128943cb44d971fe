#include "session/budgets.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <limits>
#include <string>

#include "actions/public_time.h"
#include "patrol/neighbours.h"
#include "base/clock.h"
#include "base/state_resets.h"
#include "config/config.h"
#include "logger/logger.h"
#include "session/ride_home.h"

namespace corvel::session {

namespace {

std::atomic<bool>& finishing_flag() {
    static std::atomic<bool>& f = *new std::atomic<bool>(false);
    return f;
}

// Up to six significant digits, no trailing zeros: 2.0 reads 2, 6.5 reads 6.5.
std::string general(double v) { return fmt::format("{:g}", v); }

void record_result(const std::string& reason) {
    try {
        patrol::neighbours::set_result(reason);
    } catch (const std::exception&) {
        // the finish goes on without the result
    }
}

void announce(const std::string& message, const std::string& spoken) {
    logger::log("public", message, {.also_speak = true, .speak_text = spoken});
}

// True when the farm-hours budget is used (the finish has then begun).
bool farm_hours_used() {
    const double cap = config::get_hours("farm_stop_after_hours", 0.0);
    if (cap <= 0) return false;
    double farmed = 0.0, kill_age = std::numeric_limits<double>::infinity();
    try {
        farmed = farming_seconds_hook()();
        kill_age = last_kill_age_hook()();
    } catch (const std::exception&) {
        farmed = 0.0;
        kill_age = std::numeric_limits<double>::infinity();
    }
    const double budget = cap * 3600.0;
    // At the budget the session ends with the next confirmed kill, and in any case 600 s later.
    const bool used =
        farmed >= budget && (kill_age < FARM_HOURS_KILL_WINDOW || farmed >= budget + FARM_HOURS_OVERRUN);
    if (!used) return false;
    finishing_flag().store(true);
    record_result("farm-hours budget \u2014 " + general(cap) + "h of farming done");
    announce(fmt::format("FARM-HOURS BUDGET USED \u2014 {:.2f}h of actual farming (budget {}h). Riding to the city "
                         "and stopping the script.",
                         farmed / 3600.0, general(cap)),
             "Farming time budget is used. Going to the city and stopping.");
    return true;
}

}  // namespace

CORVEL_HOOK(public_time_hook, std::optional<PublicTime>(), [] {
    const std::optional<double> read_at = actions::public_time_read_at();
    const std::optional<double> left = actions::public_time_left();
    if (!read_at || !left) return std::optional<PublicTime>();
    return std::optional<PublicTime>(PublicTime{*left, actions::public_time_consumed(), *read_at});
})
CORVEL_HOOK(farming_seconds_hook, double(), [] { return 0.0; })
CORVEL_HOOK(last_kill_age_hook, double(), [] { return std::numeric_limits<double>::infinity(); })
CORVEL_HOOK(ride_home_and_stop_hook, void(), [] { ride_home_and_stop(); })

bool public_farm_finishing() { return finishing_flag().load(); }
void reset_session_budgets() { finishing_flag().store(false); }

void maybe_finish_public_farm() {
    if (finishing_flag().load()) return;
    if (!config::get_bool("public_farm_stop", true)) return;
    if (farm_hours_used()) {
        ride_home_and_stop_hook()();
        return;
    }
    const std::optional<PublicTime> pt = public_time_hook()();
    if (!pt) return;
    const double left = pt->left;
    const double hours = config::get_hours("farm_public_hours", 0.0);
    const bool done_by_budget = hours > 0 && pt->consumed >= hours * 3600.0;
    const double floor = config::get_hours("farm_public_stop_when_left", 0.0);
    const bool done_by_left = floor > 0 && left <= floor * 3600.0;
    const double reading_age = clock::monotonic() - pt->read_at;
    const bool stale = reading_age > PUBLIC_READING_STALE;
    const bool stop_at_zero = config::get_bool("farm_public_stop_at_zero", true);
    const bool done_by_zero = left <= 0.0 && stop_at_zero && !stale;
    if (left <= 0.0 && stale && stop_at_zero)
        logger::log_every("public",
                          fmt::format("the drop-time estimate says zero, but the panel has not been read for {:.0f} "
                                      "minutes \u2014 that is a guess, not a reading, so the session stays open until "
                                      "the panel confirms it",
                                      reading_age / 60.0),
                          "public.stale", PUBLIC_STALE_LOG_GAP);
    if (!done_by_budget && !done_by_left && !done_by_zero) return;
    finishing_flag().store(true);
    std::string why;
    if (done_by_left)
        why = fmt::format("the public-area drop time is down to {:.2f}h, at or below the {}h floor you set",
                          left / 3600.0, general(floor));
    else if (done_by_budget)
        why = "the configured " + general(hours) + " hours of public-area time are used";
    else
        why = "the public-area drop time reached zero";
    record_result("public-area timer \u2014 " + why);
    announce("FARMING TIME OVER \u2014 " + why + ". Riding to the city and stopping the script.",
             "Farming time is over. Going to the city and stopping.");
    ride_home_and_stop_hook()();
}

CORVEL_STATE_RESETS("session", reset_session_budgets, nullptr)

}  // namespace corvel::session
