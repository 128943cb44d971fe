#pragma once
// The restock trip: one call runs a few attempts, each a whole trip (the decision, the walk to the
// city, the town errands with the bag-clear errand), and keeps two threads from driving the same
// menus at once.
//
//   restock::RestockArgs a;
//   a.city_exit_map = "farm"; a.npc_map = "city";
//   if (!restock::auto_restock(a)) log("still short");
//
// Everything runs on the caller's thread. No lock is held across an attempt; each bag walk and NPC
// errand takes the menu pause for its own length.
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/hook.h"
#include "restock/plan.h"

namespace corvel::restock {

inline constexpr double RESTOCK_COOLDOWN_SEC = 300.0;
inline constexpr double RESTOCK_CLAIM_STALE = 900.0;  // a claim this old is taken over
inline constexpr const char* STORAGE_NPC = "Ansible Space-Time Storehouse";
inline constexpr const char* PHARMACY_NPC = "Potion Merchant Magnus";

// The parameters of one attempt, in the script API's order.
struct RestockArgs {
    std::optional<std::string> take_qty;  // accepted, without effect: the plan sizes every order
    std::optional<long long> restock_min;  // accepted, without effect
    int storage_x = 68, storage_y = 167;
    int pharmacy_x = 45, pharmacy_y = 142;
    std::optional<std::string> storage_npc, pharmacy_npc, grocer_npc;
    std::optional<int> grocer_x, grocer_y;
    std::optional<std::string> city_exit_map;
    int city_exit_x = 4, city_exit_y = 25;
    std::string city_exit_dir = "left";
    bool scan_first = true;
    std::function<void()> exit_route;  // replaces the single-hop exit walk
    std::optional<std::string> npc_map;
};

// True when an attempt answered true; false when another trip holds the claim, death recovery began,
// the purse cannot pay, or every attempt failed. Asked for while the game is being relaunched, it first
// waits for the game to be back and logged in (at most shared_state::RELAUNCH_WAIT_MAX).
bool auto_restock(const RestockArgs& args = {});

// One attempt. Tests replace it here; the fallback is the real trip.
Hook<bool(const RestockArgs& args)>& auto_restock_once_hook();
inline bool auto_restock_once(const RestockArgs& args) { return auto_restock_once_hook()(args); }
bool auto_restock_once_real(const RestockArgs& args);

// The single-flight claim: granted to a free claim, to a dead or 900 s old holder's, and again to
// its holder (counted: only the outermost release frees it).
bool restock_claim();
void restock_release();
// Who holds it (nullopt: free) and since when.
std::optional<std::thread::id> restock_claim_holder();

double last_restock_failure();
void set_last_restock_failure(double t);
// The NPC map of the most recent trip that had one ("" before any).
std::string last_restock_map();

// The run statistics (a module above): one trip counted. Fallback nothing. The restock-time bracket
// is patrol::neighbours::note_restock_trip.
Hook<void()>& note_restock_hook();

namespace detail {
// The phases of one attempt. The decision answers the plan to go on with, or the attempt's answer.
struct Decision {
    bool go = false;        // a trip is committed
    bool answer = true;     // the attempt's answer when not going
    std::vector<RestockPlanItem> plan;
};
Decision restock_decision(const RestockArgs& args);
// True once the character stands where the errands may start.
bool leave_for_city(const RestockArgs& args, const std::vector<RestockPlanItem>& plan);
bool town_errands(const RestockArgs& args, const std::vector<RestockPlanItem>& plan);
// The bag-clear errand: false when it found the character outside the city (the booking stays).
bool bag_clear_errand(const RestockArgs& args);
void set_last_restock_map(const std::string& name);
// An attempt found that trying again within this call cannot help (a bag scan that failed, no way to
// the city): the call answers false after it, with no retry, and the failure cooldown starts.
void end_attempts();
// The wait of a trip asked for while another thread relaunches the game, logs it back in or the grace
// after that runs (a closed client and a silent agent count too): true once the game is back, false
// when a death recovery began meanwhile, the running farm patrol's stop condition fired or
// shared_state::RELAUNCH_WAIT_MAX passed. Lets the run's abort through.
bool wait_out_a_relaunch();
// No exit route, no farm map and no NPC map were given: the attempt is refused (said once a run) and
// ends the attempts. Asked before any key of the trip, the potion checks included.
bool no_way_to_the_city(const RestockArgs& args);
// Once a run: whether the user has been told that no way to the city is set (and marks it told).
bool no_way_told_once();
// The trip memory this file owns back at load (the claim, the failure, the last map, the told flag).
void reset_trip_state();
}  // namespace detail

}  // namespace corvel::restock
