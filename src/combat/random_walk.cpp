#include "combat/random_walk.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>

#include "actions/coordination.h"
#include "base/state_resets.h"
#include "combat/hooks.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/sync.h"
#include "base/text.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "navigation/goposition.h"

namespace corvel::combat {

namespace {

constexpr double XP_PANEL_WAIT = 2.3;  // the panel's settle time and the reply wait, armed before the press

struct RandomWalkState {
    std::mutex mu;
    std::pair<int, int> xr{0, 999}, yr{0, 999};  // guarded by mu
    std::atomic<double> direction_update{3.0};
    std::atomic<bool> random_going{false};
    std::atomic<bool> xp_enabled{false};
    std::atomic<long long> xp_target{0};
    std::atomic<double> xp_interval{60.0};
    std::atomic<bool> esc_enabled{false};
    std::atomic<double> esc_interval{10.0};
    std::shared_ptr<Event> esc_cancel;  // the pending timer's cancel mark, guarded by mu
};

RandomWalkState& random_walk_state() {
    static RandomWalkState& s = *new RandomWalkState;  // never destroyed: the feature threads may still run during exit
    return s;
}

int draw(std::mt19937& rng, std::pair<int, int> r) { return std::uniform_int_distribution<int>(r.first, r.second)(rng); }

void walk_loop() {
    std::mt19937 rng{std::random_device{}()};
    RandomWalkState& s = random_walk_state();
    while (s.random_going.load()) {
        std::pair<int, int> xr, yr;
        {
            std::lock_guard g(s.mu);
            xr = s.xr;
            yr = s.yr;
        }
        const int x = draw(rng, xr);
        const int y = draw(rng, yr);
        navigation::goposition(x, y, std::nullopt, 300.0);
        clock::sleep(s.direction_update.load());
    }
}

void xp_loop() {
    RandomWalkState& s = random_walk_state();
    while (s.xp_enabled.load()) {
        if (shared_state::pause_background.is_set()) {
            clock::sleep(1.0);
            continue;
        }
        if (xp_check_once(s.xp_target.load())) return;
        clock::sleep(s.xp_interval.load());
    }
}

void schedule_esc() {
    RandomWalkState& s = random_walk_state();
    if (!s.esc_enabled.load()) return;
    if (!shared_state::pause_background.is_set()) keyboard::keypress("esc");
    auto cancel = std::make_shared<Event>();
    const double interval = s.esc_interval.load();
    {
        std::lock_guard g(s.mu);
        s.esc_cancel = cancel;
    }
    threads::start_daemon("corvel-key-esc", [cancel, interval] {
        if (!cancel->wait(interval)) schedule_esc();
    });
}

}  // namespace

void set_movement_bounds(int x1, int x2, int y1, int y2) {
    std::lock_guard g(random_walk_state().mu);
    random_walk_state().xr = {std::min(x1, x2), std::max(x1, x2)};
    random_walk_state().yr = {std::min(y1, y2), std::max(y1, y2)};
}

std::pair<std::pair<int, int>, std::pair<int, int>> movement_bounds() {
    std::lock_guard g(random_walk_state().mu);
    return {random_walk_state().xr, random_walk_state().yr};
}

void start_random_going(double direction_update) {
    random_walk_state().direction_update.store(direction_update);
    random_walk_state().random_going.store(true);
    threads::start_daemon("corvel-random-going", walk_loop);
}

void stop_random_going() {
    random_walk_state().random_going.store(false);
    actions::stop_go();
}

bool random_going() { return random_walk_state().random_going.load(); }

bool xp_check_once(long long min_xp) {
    // Shared with the handler, which the dispatching thread may still be running when this returns.
    struct Slot {
        std::mutex mu;
        std::optional<long long> needed;
        Event heard;
    };
    auto slot = std::make_shared<Slot>();
    {
        speech::Subscription armed(XP_PATTERN, [slot](const RegexMatch& m) {
            {
                std::lock_guard g(slot->mu);
                slot->needed = text::parse_int(m.group(1));
            }
            slot->heard.set();
        });
        keyboard::keypress("`");
        const double deadline = clock::monotonic() + XP_PANEL_WAIT;
        while (!slot->heard.is_set()) {
            const double left = deadline - clock::monotonic();
            if (left <= 0) break;
            shared_state::check_abort();
            slot->heard.wait(std::min(0.1, left));
        }
    }
    std::optional<long long> got;
    {
        std::lock_guard g(slot->mu);
        got = slot->needed;
    }
    if (!got || *got > min_xp) return false;
    speak::speak("XP control: reached " + std::to_string(*got) + " needed, stopping script");
    shared_state::stop_run();
    return true;
}

void enable_xp_control(long long min_xp, double check_every) {
    random_walk_state().xp_enabled.store(true);
    random_walk_state().xp_target.store(min_xp);
    random_walk_state().xp_interval.store(check_every);
    threads::start_daemon("corvel-xp-control", xp_loop);
}

void disable_xp_control() { random_walk_state().xp_enabled.store(false); }
bool xp_control_enabled() { return random_walk_state().xp_enabled.load(); }

void enable_key_esc(double interval_sec) {
    random_walk_state().esc_enabled.store(true);
    random_walk_state().esc_interval.store(interval_sec);
    schedule_esc();
}

void disable_key_esc() {
    RandomWalkState& s = random_walk_state();
    s.esc_enabled.store(false);
    std::shared_ptr<Event> cancel;
    {
        std::lock_guard g(s.mu);
        cancel = s.esc_cancel;
    }
    if (cancel) cancel->set();
}

bool key_esc_enabled() { return random_walk_state().esc_enabled.load(); }

namespace {
// The script's walk, XP watch and Escape timer, and their settings: a fresh process runs none of them.
void reset_random_walk() {
    stop_random_going();
    disable_xp_control();
    disable_key_esc();
    RandomWalkState& s = random_walk_state();
    {
        std::lock_guard g(s.mu);
        s.xr = {0, 999};
        s.yr = {0, 999};
    }
    s.direction_update.store(3.0);
    s.xp_target.store(0);
    s.xp_interval.store(60.0);
    s.esc_interval.store(10.0);
}
}  // namespace

CORVEL_STATE_RESETS("combat", nullptr, reset_random_walk)

}  // namespace corvel::combat
