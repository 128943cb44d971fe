#pragma once
// The walking leg's per-leg state and its three parts, shared by walk_leg.cpp (set-up, loop head,
// ends), walk_turn.cpp (steering, keys, the poll, arrival) and walk_stop.cpp (what follows a stop or
// a poll that is not one).
#include <optional>
#include <string>
#include <vector>

#include "navigation/astar.h"

namespace corvel::navigation::detail {

struct LegSettings {
    int stuck_polls = 5;        // max(2, nav_stuck_polls)
    double stuck_seconds = 1.0; // max(0.5, nav_stuck_seconds)
    bool diag_ok = true;        // diagonal_walk
};
LegSettings read_leg_settings();

// The leg's two key slots. release() lets go of the diagonal key, then the main one; the destructor
// does it too, so no way out of a leg (ScriptExit included) leaves a direction key held.
class HeldKeys {
public:
    HeldKeys() = default;
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    void release();
    // Makes (main, diag) the held pair; both are released and pressed again when either changes.
    void hold(const std::string& main, const std::optional<std::string>& diag);
    const std::optional<std::string>& main() const { return main_; }
    const std::optional<std::string>& diag() const { return diag_; }

private:
    std::optional<std::string> main_;
    std::optional<std::string> diag_;
};

struct Leg {
    int x = 0, y = 0;
    std::optional<double> speed;
    double deadline = 0.0;
    int reroute_budget = 0;
    TileSet* temp_obstacles = nullptr;
    LegSettings settings;
    double focus_paused_total = 0.0;
    double nav_paused_total = 0.0;
    int cx = 0, cy = 0;
    std::string entry_map;
    long long jump_gen = 0;  // map_jump_generation() when the leg began
    int leg_d0 = 0;
    // The armed zones this leg keeps out of: those its straight way from the tile it was planned from
    // does not enter. The leg steps and turns only where its way on stays clear of them.
    std::optional<HazardCost> keep_out;
    std::vector<std::string> stale_dirs;
    HeldKeys keys;
    int stuck = 0;
    double last_change_t = 0.0;
    bool obstacle_heard = false;
    bool tried_unstick = false;
    std::optional<double> no_reply_since;
    bool mem_active = false;
    double last_ping_t = 0.0;
    // Of the current turn, for what follows the poll.
    bool got_fresh = false;
    std::string map_before;
    int stuck_limit = 0;
};

enum class Next { turn, end };

// Whether standing on (x, y) keeps the leg's straight way on clear of the zones it keeps out of.
bool keeps_out(const Leg& leg, int x, int y);

// The head of an iteration: watchdog wait, stop flag, walk-abort hook, obstacle word, walk pause.
Next leg_head(Leg& leg);
// The rest of the iteration: arrival, keys, one poll, map change, the no-movement counter.
Next leg_turn(Leg& leg);
// After the poll: a confirmed stop, a fresh poll that is no no-movement poll, a poll without a reading.
Next on_confirmed_stop(Leg& leg);
Next on_moving_poll(Leg& leg);
Next on_silent_poll(Leg& leg);
// The second confirmed stop of a leg: the refused tile, its records and the re-route. Always ends the leg.
Next on_refused_step(Leg& leg);

}  // namespace corvel::navigation::detail
