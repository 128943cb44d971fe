#pragma once
// The health module's state, shared by its files (the health thread, the stat poll, the potion gate,
// the heal decision, the healer channel). One never-destroyed record: daemon threads (the health
// thread, the channel, the re-arm timers) may still read it while the process exits.
//
// Guards: fields under "info_lock" are read and written holding shared_state::info_lock (a few
// assignments, never across a key press or a wait); atomics are single values one thread writes and
// others read; the rest names its own mutex.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/hook.h"
#include "base/regex.h"
#include "base/sync.h"
#include "base/threads.h"

namespace corvel::health::detail {

struct State {
    // The health thread. Each start makes a new generation; a loop whose generation is no longer the
    // newest ends itself, so a quick stop and start never leave two loops cycling.
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> generation{0};
    std::mutex run_m;                          // leaf: a start's mark against an ending loop's clear
    std::mutex thread_m;                       // leaf: guards `thread` only
    std::shared_ptr<threads::Thread> thread;
    std::atomic<double> loop_started_at{0.0};

    // Character readings (info_lock).
    long long hp_current = 0;
    long long mp_current = 0;
    double hp_read_time = 0.0;
    std::atomic<long long> hp_max_seen{0};   // written holding info_lock, read without it
    std::atomic<long long> mp_max_seen{0};   // likewise
    // The character's full HP (MP) as a drink proved it (a potion drunk at the top reading seen raised
    // nothing); 0 until then. The threshold never lies above it.
    std::atomic<long long> full_hp_known{0};
    std::atomic<long long> full_mp_known{0};
    // A potion press made at the top reading seen, while the threshold lay at or above it: the reading
    // then, the potion's count last heard then and when; judged at the next cycles (health thread only).
    struct TopPress {
        long long value = 0;
        long long consumed = 0;
        double at = 0.0;
    };
    TopPress hp_top_press;
    TopPress mp_top_press;
    std::atomic<double> hp_live_time{0.0};  // read without a lock (process supervision's game signals)
    std::optional<long long> last_mem_hp;
    std::atomic<double> never_read_said_at{0.0};

    // Pet readings (info_lock) and the pet bookkeeping the run reset touches.
    long long pet_hp_current = 0;
    long long pet_mp_current = 0;
    long long pet_food_current = 100;
    std::atomic<long long> pet_hp_max_seen{0};
    std::atomic<int> pet_probe_unknowns{0};
    // Pet bookkeeping written whole by several threads (health, hunt, re-summon, speech push): the
    // last writer wins, so single atomics are enough.
    std::atomic<double> pet_read_fresh_t{0.0};
    std::atomic<int> pet_zero_polls{0};
    std::atomic<int> pet_activate_streak{0};
    std::atomic<double> next_pet_activate_at{0.0};  // the re-summon hold-off
    std::atomic<double> pet_last_activate_at{0.0};
    std::atomic<int> pet_absent_scans{0};
    std::atomic<long long> pet_death_count{0};      // never reset: counts over every run of the process
    std::atomic<int> pet_feed_failures{0};          // carries over between runs too
    Event pet_activating;                           // a re-summon worker is in flight
    std::mutex pet_handlers_m;                      // leaf: guards the two handles
    std::shared_ptr<const Regex> pet_death_handler;
    std::shared_ptr<const Regex> pet_cd_handler;

    // Potion and item counts, -1 = never read (info_lock).
    long long hp_potions_available = -1;
    long long mp_potions_available = -1;
    long long pet_hp_potions_available = -1;
    long long pet_mp_potions_available = -1;
    std::map<std::string, long long> potion_unrestricted_extra{{"hp", 0}, {"mp", 0}, {"pet_hp", 0}, {"pet_mp", 0}};
    // The counts the game last spoke for the piles of each potion (slot, restricted), newest first, a
    // few kept: count lines, quick checks and bag rows of this run. A drink's line says one of them
    // minus one (a bag may hold two ordinary piles of one potion).
    std::map<std::pair<std::string, bool>, std::deque<long long>> heard_pile_counts;
    long long rice_roll_available = -1;
    long long repair_available = -1;
    long long plasma_available = -1;

    // Tallies of the run. The press tallies are the health thread's own; the rest is info_lock.
    std::atomic<long long> hp_banks_used{0};
    std::atomic<long long> mp_banks_used{0};
    long long hp_potions_consumed = 0;
    long long mp_potions_consumed = 0;
    long long pet_hp_potions_consumed = 0;
    long long pet_mp_potions_consumed = 0;
    long long hp_last_announced = -1;
    long long mp_last_announced = -1;
    long long pet_hp_last_announced = 0;
    long long pet_mp_last_announced = 0;

    // Presses, cooldowns and ready flags.
    std::atomic<bool> hp_potion_ready{true};
    std::atomic<bool> hp_heal_ready{true};
    std::atomic<bool> pet_food_ready{true};
    std::atomic<double> hp_potion_next{0.0};
    std::atomic<double> emergency_heal_next{0.0};
    std::map<std::string, int> presses_unanswered;  // info_lock
    std::atomic<double> potion_alarm_at{0.0};
    std::mutex gate_m;                              // leaf: guards potion_next, recent_presses, answered
    std::map<std::string, double> potion_next;
    // gate_m: each kind's latest key-downs, oldest first, a few kept.
    struct KeyDown {
        double at = 0.0;
        bool claimed = false;   // a count line answered it
        std::string key;        // the key pressed ("" when the caller did not say)
    };
    std::map<std::string, std::deque<KeyDown>> recent_presses;
    // gate_m: per kind, the key-down the last count line answered.
    std::map<std::string, KeyDown> answered;

    // Whether heal_key and mp_key drink at all (dead_heal_key.h): the health thread's, reset by the run
    // reset. One watch per potion: [0] the red, [1] the blue.
    struct HealKeyWatch {
        int unanswered = 0;             // key presses below the top seen, none answered since
        int unanswered_at_rebind = -1;  // that count when the alarm asked for a re-bind; -1: not asked
        double answer_seen = 0.0;       // the last answered red key-down already looked at
        double judged_at = 0.0;         // when the re-bind was judged to have changed nothing; 0: not
        bool probe_possible = false;    // heal_key is not the probe key, and no other key setting is
        std::string probe;              // the key a probe press went to, "" before one
        double probe_at = 0.0;
        std::string red_key;            // the key the probe proved the potion is on: pressed from then on
        int red_key_unanswered = 0;     // presses of red_key since its last answer
        bool said = false;
        long long said_deaths = 0;      // the death round it was last said in
        long long pressed_deaths = 0;   // the death round of the latest unanswered press
        double press_after_death = 0.0; // the first heal_key press since a death after it was said
    };
    std::mutex heal_key_m;  // leaf: guards key_watch
    std::array<HealKeyWatch, 2> key_watch;
    // The death round the no-heal-key line was last said in (heal_decision.cpp); the run reset puts
    // the current one, whose start said it.
    std::atomic<long long> no_heal_key_said_deaths{0};

    // Feature switches, all off at load.
    std::atomic<bool> regen_enabled{false};
    std::atomic<bool> pet_regen_enabled{false};
    std::atomic<bool> pet_food_enabled{false};
    std::atomic<bool> pet_auto_activate{false};

    // Healer channel: set while it restores HP; single flight taken on the health thread and left
    // on the channel's own thread (a SingleFlight has no owner, unlike a mutex).
    Event healer_recovering;
    SingleFlight healer_channel_claim;

    // The potion count handler, registered by start and removed by stop.
    std::atomic<bool> potion_announce_suppressed{false};
    std::mutex announce_m;                          // leaf: guards the handle
    std::shared_ptr<const Regex> potion_announce_handle;
    // While a potion scan walks the bag, count-shaped lines are its rows unless a potion was just
    // pressed; the lines the handler took as drinks then are kept here for the scan to skip.
    std::atomic<int> scans_walking{0};
    std::mutex taken_m;                              // leaf: guards taken_lines
    std::vector<std::pair<std::string, double>> taken_lines;
};

State& state();

// Test seams of the thread's life: between start's claim of a new generation and its mark of the
// flag, and in an ending loop just before it decides whether to clear the flag. No-ops otherwise.
Hook<void()>& start_window_hook();
Hook<void()>& loop_exit_hook();

}  // namespace corvel::health::detail
