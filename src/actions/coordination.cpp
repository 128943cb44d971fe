#include "actions/coordination.h"

#include <atomic>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"
#include "shared_state/game_recovery.h"
#include "shared_state/shared_state.h"

namespace corvel::actions {

namespace {

struct CoordinationState {
    std::atomic<bool> nav_paused{false};
    std::atomic<long long> nav_pause_gen{0};
    std::atomic<bool> movement_stopped{false};
};

CoordinationState& coordination_state() {
    static CoordinationState& s = *new CoordinationState;  // never destroyed: reapers and walkers may read it during exit
    return s;
}

void reap(long long gen, double max_wait) {
    const double deadline = clock::monotonic() + max_wait;
    while (shared_state::pause_background.is_set() && clock::monotonic() < deadline) clock::sleep(0.2);
    if (coordination_state().nav_pause_gen.load() == gen && !shared_state::pause_background.is_set())
        coordination_state().nav_paused.store(false);
}

}  // namespace

thread_local bool t_walks_through_pause = false;

void set_walks_through_pause_here(bool on) { t_walks_through_pause = on; }
bool walks_through_pause_here() { return t_walks_through_pause; }

bool nav_paused() { return coordination_state().nav_paused.load(); }
void set_nav_paused(bool on) { coordination_state().nav_paused.store(on); }
long long nav_pause_gen() { return coordination_state().nav_pause_gen.load(); }

void claim_nav_pause() {
    coordination_state().nav_pause_gen.fetch_add(1);
    coordination_state().nav_paused.store(true);
}

void defer_nav_pause_clear(double max_wait) {
    const long long gen = coordination_state().nav_pause_gen.load();
    threads::start_daemon("corvel-navpause-reaper", [gen, max_wait] { reap(gen, max_wait); });
}

bool movement_stopped() { return coordination_state().movement_stopped.load(); }
void set_movement_stopped(bool on) { coordination_state().movement_stopped.store(on); }

void stop_go() {
    coordination_state().movement_stopped.store(true);
    for (const char* k : {"w", "a", "s", "d"}) keyboard::keyup(k);
}

void start_go() { coordination_state().movement_stopped.store(false); }

namespace {
// A run cut short inside a walk pause, or after the script's stop_go, would leave the next run's walks
// standing: it starts with both let go. The pause's generation only counts up (a reaper compares it).
void reset_coordination() {
    coordination_state().nav_paused.store(false);
    coordination_state().movement_stopped.store(false);
}
}  // namespace

CORVEL_STATE_RESETS("actions", reset_coordination, nullptr)

}  // namespace corvel::actions
