// The module state, the run reset, the feature switches and the trace line (health.h).
#include <mutex>

#include "base/quiet.h"
#include "base/state_resets.h"
#include "gamehp/gamehp.h"
#include "health/dead_heal_key.h"
#include "health/health.h"
#include "health/loop_context.h"
#include "health/potion_gate.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "shared_state/errands.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

namespace detail {
State& state() {
    static State& s = *new State;  // never destroyed: the health threads may still use it at exit
    return s;
}
}  // namespace detail

void reset_run_counters() {
    auto& s = detail::state();
    {
        std::lock_guard g(shared_state::info_lock);
        for (auto& [slot, extra] : s.potion_unrestricted_extra) extra = 0;
    }
    s.loop_started_at = 0.0;
    s.never_read_said_at = 0.0;
    s.hp_banks_used = 0;
    s.mp_banks_used = 0;
    {
        std::lock_guard g(shared_state::info_lock);
        s.hp_potions_consumed = s.mp_potions_consumed = 0;
        s.pet_hp_potions_consumed = s.pet_mp_potions_consumed = 0;
        s.pet_hp_last_announced = s.pet_mp_last_announced = 0;
        s.presses_unanswered.clear();
    }
    s.potion_alarm_at = 0.0;
    reset_hp_max();
    reset_pet_hp_max();
    reset_potion_gate();
    reset_heal_key_watch();
    s.no_heal_key_said_deaths = shared_state::death_generation();
    {
        std::lock_guard g(shared_state::info_lock);
        s.hp_last_announced = s.mp_last_announced = -1;
        s.heard_pile_counts.clear();
    }
    s.emergency_heal_next = 0.0;
    s.pet_probe_unknowns = 0;
    s.hp_potion_next = 0.0;
    {
        std::lock_guard g(shared_state::info_lock);
        s.hp_read_time = 0.0;
        s.hp_live_time = 0.0;
        s.last_mem_hp.reset();
        s.hp_current = 0;
        s.mp_current = 0;
    }
    quietly("health", "memory HP reset", [] { gamehp::reset(); });
}

void enable_regen() { detail::state().regen_enabled = true; }
void disable_regen() { detail::state().regen_enabled = false; }
void enable_pet_regen() { detail::state().pet_regen_enabled = true; }
void disable_pet_regen() { detail::state().pet_regen_enabled = false; }
void enable_pet_food() { detail::state().pet_food_enabled = true; }
void disable_pet_food() { detail::state().pet_food_enabled = false; }
bool regen_enabled() { return detail::state().regen_enabled; }
bool pet_regen_enabled() { return detail::state().pet_regen_enabled; }
bool pet_food_enabled() { return detail::state().pet_food_enabled; }

void tlog(const char* key, double gap, const std::string& message) {
    quietly("health", "trace line", [&] { logger::log_every("health", message, std::string("health.") + key, gap); });
}

namespace {
// The bag's counts as last read outlive a run, as the bag does, and so do the pet's food and its
// feeding failures; a fresh process has read none and fed none.
void forget_bag_counts() {
    auto& s = detail::state();
    s.pet_feed_failures.store(0);
    s.next_pet_activate_at.store(0.0);
    std::lock_guard g(shared_state::info_lock);
    s.pet_food_current = 100;
    s.hp_potions_available = s.mp_potions_available = -1;
    s.pet_hp_potions_available = s.pet_mp_potions_available = -1;
    s.rice_roll_available = s.repair_available = s.plasma_available = -1;
    s.hp_last_announced = s.mp_last_announced = -1;
}
}  // namespace

CORVEL_STATE_RESETS("health", reset_run_counters, forget_bag_counts)

}  // namespace corvel::health
