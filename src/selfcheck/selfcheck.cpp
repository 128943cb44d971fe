#include "selfcheck/selfcheck.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/errors.h"
#include "base/state_resets.h"
#include "base/threads.h"
#include "base/tiles.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/farm_patrol.h"
#include "patrol/vision_monsters.h"
#include "process/process.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "stats/stats.h"

namespace corvel::selfcheck {

namespace {

inline constexpr double DEFAULT_EVERY = 120.0;

struct SelfcheckState {
    std::mutex thread_m;             // the thread handle and its stop event (start and stop)
    std::shared_ptr<threads::Thread> thread;
    std::shared_ptr<Event> stop;     // each thread has its own: a stopped one never checks again
    std::mutex cycle_m;              // one cycle at a time: an old thread's late cycle never overlaps
    std::map<std::string, int> strikes;
    std::optional<TilePos> last_pos;
    double last_pos_t = 0.0;
    // Farming: a run is judged only once it farms (a patrol or a hunt has begun), and from then on.
    long long patrol_calls_at_start = 0;
    std::optional<double> farming_since;
    std::optional<double> last_idle_cycle;  // the latest cycle that found the run not farming
    std::atomic<double> every{DEFAULT_EVERY};
};
SelfcheckState& selfcheck_state() {
    static SelfcheckState& s = *new SelfcheckState;  // the daemon thread may outlive static destruction
    return s;
}

void log_line(const std::string& msg, bool speak, const std::string& spoken = {}) {
    logger::Speak sp;
    if (speak) sp = {.also_speak = true, .speak_text = spoken};
    logger::log("selfcheck", msg, sp, logger::EVENT);
}

std::string zero_dp(double v) { return fmt::format("{:.0f}", v); }

// The cycle proper; the caller holds cycle_m.
void check_cycle(SelfcheckState& st) {
    const std::optional<stats::Record> rec = stats::record();
    if (!rec || rec->run_start == 0.0) return;
    const stats::Record& s = *rec;
    const double now = clock::monotonic();
    // A script that stands still or runs errands never meant to farm: nothing here is its fault.
    // Farming began after the latest cycle that saw none (at the run's start when no cycle did).
    if (!st.farming_since) {
        bool farming = false;
        guarded([&] { farming = patrol::farm_patrol_calls() != st.patrol_calls_at_start || patrol::hunt_enabled(); });
        if (!farming) {
            st.last_idle_cycle = now;
            st.strikes.clear();
            st.last_pos.reset();
            return;
        }
        st.farming_since = std::max(s.run_start, st.last_idle_cycle.value_or(s.run_start));
    }
    const double up = now - std::max(s.run_start, *st.farming_since);
    if (up < GRACE_SECONDS) return;

    // The watcher has said what is wrong: a game that has closed, or one being relaunched.
    bool game_away = false;
    guarded([&game_away] { game_away = process::is_recovering(); });
    if (game_away) {
        st.strikes.clear();
        st.last_pos.reset();
        return;
    }
    if (const auto why = world_unreachable()) {
        speak_and_log("offline",
                      "not farming because " + *why +
                          ". Nothing here is a bot fault while the world is unreachable, so the other checks are held "
                          "until it is back.",
                      "Not farming: " + *why + ".");
        for (const char* k : {"rate", "stuck", "wasted", "restock"}) st.strikes.erase(k);
        st.last_pos.reset();
        return;
    }
    st.strikes.erase("offline");

    // Kill rate. The record keeps only the kills of the 600 s before the latest one, while the rate
    // divides by the 900 s window: a steady 60 an hour reads about 40, so the check trips below ~30.
    long long n = 0;
    for (double t : s.kill_times)
        if (now - t <= RATE_WINDOW) ++n;
    const double window = std::min(up, RATE_WINDOW);
    const double rate = static_cast<double>(n) / (window / 3600.0);
    double rs = s.restock_secs;
    if (s.restock_started) rs += now - *s.restock_started;
    const double share = rs / std::max(1.0, up);

    if (rate < MIN_KILLS_PER_HOUR && share < MAX_RESTOCK_SHARE)
        speak_and_log("rate",
                      fmt::format("only {} kills in the last {} minutes ({} an hour). A working run does 150 to 290.", n,
                                  zero_dp(window / 60.0), zero_dp(rate)),
                      fmt::format("Only {} kills in {} minutes. Something is wrong.", n, zero_dp(window / 60.0)));
    else
        st.strikes.erase("rate");

    guarded([&] {
        const TilePos pos = shared_state::current_position();
        const double last_t = st.last_pos ? st.last_pos_t : now;
        if (st.last_pos && pos == *st.last_pos && !(pos.x == 0 && pos.y == 0)) {
            const double still = now - last_t;
            if (still >= MAX_STILL_SECONDS)
                speak_and_log("stuck",
                              fmt::format("the character has been on tile ({}, {}) for {} minutes. Something is open in "
                                          "front of the game and the keys are going into it.",
                                          pos.x, pos.y, zero_dp(still / 60.0)),
                              "The character has not moved for minutes. Something is open in front of the game.");
        } else {
            st.last_pos = pos;
            st.last_pos_t = now;
            st.strikes.erase("stuck");
        }
    });

    const long long k = s.kills, g = s.gone;
    if (k + g >= MIN_FIGHTS_JUDGED && static_cast<double>(g) > static_cast<double>(k) * MAX_WASTED_RATIO)
        speak_and_log("wasted",
                      fmt::format("{} fights ended without a kill against {} that worked. The bot is swinging at things "
                                  "it is not hurting.",
                                  g, k),
                      fmt::format("{} fights abandoned against {} kills. Combat is not working.", g, k));
    else
        st.strikes.erase("wasted");

    const bool trip = s.restock_started.has_value();
    if (up >= RESTOCK_MIN_UPTIME && share > MAX_RESTOCK_SHARE && trip)
        speak_and_log("restock",
                      zero_dp(share * 100.0) +
                          "% of this run has gone on restock trips and another one is running now. A trip takes 10 to "
                          "12 minutes and they should be occasional \u2014 this one is not coming home with what it "
                          "went for.",
                      zero_dp(share * 100.0) + " percent of the run has been shopping, and it is shopping again now.");
    else
        st.strikes.erase("restock");
}

void check_loop(std::shared_ptr<Event> stop_event) {
    SelfcheckState& st = selfcheck_state();
    while (!stop_event->wait(st.every.load())) {
        std::lock_guard cycle(st.cycle_m);
        if (stop_event->is_set()) break;  // stopped while waiting for an older cycle
        try {
            check_cycle(st);
        } catch (const std::exception&) {
            const std::string what = describe_current().printable;
            guarded([&] {
                log_line("the self-check itself failed (" + what + ") \u2014 continuing, it must never stop the run",
                         false);
            });
        }
    }
}

}  // namespace

double every() { return selfcheck_state().every.load(); }
void set_every(double seconds) { selfcheck_state().every.store(seconds); }

std::optional<std::string> world_unreachable() {
    bool logging_in = false, disconnected = false;
    try {
        logging_in = shared_state::login_in_progress.is_set();
        disconnected = shared_state::game_disconnected.is_set();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (logging_in) return "the bot is logging back in";
    if (!disconnected) return std::nullopt;
    try {
        if (!process::host_internet_up()) return "this computer has no internet";
    } catch (const std::exception&) {
        // an unreadable probe must never claim the computer is offline
    }
    return "the game is disconnected from the server";
}

void speak_and_log(const std::string& key, const std::string& msg, const std::string& spoken) {
    SelfcheckState& st = selfcheck_state();
    const int n = ++st.strikes[key];
    const bool say = n <= 3 || n % 15 == 0;
    log_line(fmt::format("{} (failed {} check(s) in a row)", msg, n), say, spoken);
    if (n >= 2 && say) {
        const std::string minutes = zero_dp(n * st.every.load() / 60.0);
        log_line("this has now failed " + std::to_string(n) + " checks in a row over " + minutes +
                     " minutes and is not recovering.",
                 true, "This has been wrong for " + minutes + " minutes and is not getting better.");
    }
}

int strikes(const std::string& key) {
    const auto& s = selfcheck_state().strikes;
    const auto it = s.find(key);
    return it == s.end() ? 0 : it->second;
}

void check_once() {
    SelfcheckState& st = selfcheck_state();
    std::lock_guard cycle(st.cycle_m);
    check_cycle(st);
}

void start() {
    if (!config::get_bool("selfcheck", true)) return;
    SelfcheckState& st = selfcheck_state();
    std::lock_guard g(st.thread_m);
    if (st.thread && st.thread->is_alive()) {
        st.stop->set();
        // A cycle held up past the grace ends on its own: its event is set, so it never checks again.
        st.thread->join(OLD_THREAD_GRACE);
    }
    {
        std::lock_guard cycle(st.cycle_m);
        st.strikes.clear();
        st.farming_since.reset();
        st.last_idle_cycle.reset();
        guarded([&st] { st.patrol_calls_at_start = patrol::farm_patrol_calls(); });
    }
    auto stop_event = std::make_shared<Event>();
    st.stop = stop_event;
    st.thread = threads::start_daemon("corvel-selfcheck", [stop_event] { check_loop(stop_event); });
    log_line("watching: kills per hour, whether the character moves, whether fights end in kills, and how much of "
             "the run is shopping. Checked every " +
                 zero_dp(st.every.load() / 60.0) + " minutes.",
             false);
}

void stop() {
    SelfcheckState& st = selfcheck_state();
    std::lock_guard g(st.thread_m);
    if (st.stop) st.stop->set();
}

bool running() {
    SelfcheckState& st = selfcheck_state();
    std::lock_guard g(st.thread_m);
    return st.thread && st.thread->is_alive() && st.stop && !st.stop->is_set();
}

void reset_for_tests() {
    SelfcheckState& st = selfcheck_state();
    std::lock_guard cycle(st.cycle_m);
    st.strikes.clear();
    st.last_pos.reset();
    st.last_pos_t = 0.0;
    st.farming_since.reset();
    st.last_idle_cycle.reset();
    st.patrol_calls_at_start = patrol::farm_patrol_calls();
    st.every.store(DEFAULT_EVERY);
}

CORVEL_STATE_RESETS("selfcheck", nullptr, reset_for_tests)

}  // namespace corvel::selfcheck
