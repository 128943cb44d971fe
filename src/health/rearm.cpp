// One-shot re-arm timers (rearm.h): a short-lived daemon thread per timer, which only sets its flag.
#include "health/rearm.h"

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/threads.h"
#include "health/state_internal.h"

namespace corvel::health {

void rearm_after(double delay, void (*callback)()) {
    if (delay <= 0.0) {
        callback();
        return;
    }
    threads::start_daemon("corvel-health-rearm", [delay, callback] {
        std::this_thread::sleep_for(clock::real_span(delay));
        callback();
    });
}

void reset_hp_potion() { detail::state().hp_potion_ready = true; }
void reset_hp_heal() { detail::state().hp_heal_ready = true; }
void reset_pet_food() { detail::state().pet_food_ready = true; }

CORVEL_STATE_RESETS("health", nullptr, [] { reset_hp_potion(); reset_hp_heal(); reset_pet_food(); })

}  // namespace corvel::health
