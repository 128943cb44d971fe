#pragma once
// What one run of the health loop reads at its start and keeps while it cycles. A restart after a
// crash makes a fresh one, so the first cycle after it polls at once.
#include <map>
#include <optional>
#include <string>

#include "shared_state/silence_watch.h"

namespace corvel::health {

// The record of one read-silence detector that process supervision's outage test receives; the
// detector only hands it on and empties it when the game shows life again.
using SilenceWatchState = shared_state::SilenceWatchState;

struct LoopContext {
    // Settings read at loop start (the interval settings are read again after their polls).
    double regen_timeout = 2.0;
    double pet_regen_timeout = 5.0;
    double pet_food_timeout = 300.0;
    long long no_regen_limit = 15;  // no_regen_data
    double reload_bank_hp = 10.0;
    long long min_banks_hp = -1;
    long long min_banks_mp = -1;
    std::string heal_key = "1";
    std::string mp_key = "2";
    std::string pet_heal_key = "3";
    std::string pet_mp_key = "4";
    std::string pet_food_key = "5";
    bool enable_pet = false;        // off for this loop when pet_name is empty
    std::string pet_name;

    // Loop state.
    double last_regen_check = 0.0;
    double last_pet_check = 0.0;
    double last_food_check = 0.0;
    double last_liveness_check = 0.0;
    long long no_data_count = 0;
    std::optional<long long> mem_hp_at_poll;  // the agent HP when the R key of the latest poll went down
    long long hard_freeze_count = 0;
    SilenceWatchState hard_freeze_net;
    double run_skill_kill_seen = 0.0;
    double run_skill_last_press = 0.0;
    int low_mp_streak = 0;
    double low_mp_since = 0.0;
};

// The loop-start settings, in their table order, with the pet-name rule applied (which logs and
// speaks once when enable_pet is on without a pet name).
LoopContext read_loop_settings();

}  // namespace corvel::health
