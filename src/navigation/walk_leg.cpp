#include "navigation/walk_leg.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "config/config.h"
#include "gamepos/gamepos.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/hooks.h"
#include "navigation/position_reads.h"
#include "navigation/route_merge.h"
#include "navigation/walk_check.h"
#include "navigation/walk_freeze.h"
#include "navigation/walk_leg_internal.h"
#include "navigation/walk_state.h"
#include "navigation/walker.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "shared_state/game_recovery.h"

namespace corvel::navigation {

namespace detail {

LegSettings read_leg_settings() {
    LegSettings s;
    s.stuck_polls = static_cast<int>(std::max<int64_t>(2, config::get_int("nav_stuck_polls", 5)));
    s.stuck_seconds = std::max(0.5, config::get_float("nav_stuck_seconds", 1.0));
    try {
        s.diag_ok = config::get_bool("diagonal_walk", true);
    } catch (const std::exception&) {
        quiet_error_here("nav", "read diagonal_walk");
        s.diag_ok = true;
    }
    return s;
}

HeldKeys::~HeldKeys() {
    try {
        release();
    } catch (const std::exception&) {
        quiet_error_here("nav", "release the leg's keys");
    } catch (...) {
        // A destructor may run while a ScriptExit unwinds: nothing may leave it.
    }
}

void HeldKeys::release() {
    if (diag_) {
        const std::string k = *diag_;
        diag_.reset();
        keyboard::keyup(k);
    }
    if (main_) {
        const std::string k = *main_;
        main_.reset();
        keyboard::keyup(k);
    }
}

void HeldKeys::hold(const std::string& main, const std::optional<std::string>& diag) {
    if (main_ == main && diag_ == diag) return;
    release();
    main_ = main;
    keyboard::keydown(main);
    if (diag) {
        diag_ = *diag;
        keyboard::keydown(*diag);
    }
}

namespace {

long long whole(double s) { return static_cast<long long>(s); }

void say(const std::string& line) { console::print(line); }

// Holds while the walk pause lasts; Next::end when the stop flag or the pause budget ends the leg.
Next hold_under_walk_pause(Leg& leg, double start) {
    while (nav_paused_hook()()) {
        if (movement_stopped_hook()()) return Next::end;
        const double paused = leg.nav_paused_total + (clock::monotonic() - start);
        if (paused >= MAX_NAV_PAUSE) {
            say(fmt::format("[nav] walk to ({},{}) abandoned \u2014 nav paused {}s total (budget 300s); replanning",
                            leg.x, leg.y, whole(leg.nav_paused_total + (clock::monotonic() - start))));
            return Next::end;
        }
        shared_state::check_abort();
        clock::sleep(0.05);
    }
    return Next::turn;
}

// The walk pause: a fight or a menu flow owns the character. The leg lets go of its keys and of the
// walker's turn (the flow may walk meanwhile: to a corpse, to a shop), holds, and takes the turn back.
Next wait_out_walk_pause(Leg& leg) {
    leg.keys.release();
    const int turn_depth = hand_over_walker_turn();
    const double start = clock::monotonic();
    const Next held = hold_under_walk_pause(leg, start);
    take_back_walker_turn(turn_depth);
    if (held == Next::end) return held;
    const double pause = clock::monotonic() - start;
    if (pause > PAUSE_LOG_MIN) {
        leg.nav_paused_total += pause;
        leg.deadline += pause;
        logger::log_every("nav",
                          fmt::format("combat pause {}s \u2014 extending leg deadline (total paused {}s)", whole(pause),
                                      whole(leg.nav_paused_total)),
                          "nav.combatpause", 20.0);
    }
    freeze_window_resume();  // standing still under the pause is no freeze
    if (auto why = run_walk_check(); why && !why->empty()) {
        leg.keys.release();
        say(fmt::format("[nav] walk to ({},{}) cut short after combat \u2014 {}", leg.x, leg.y, *why));
        return Next::end;
    }
    if (auto p = get_position_fresh()) {
        leg.cx = p->x;
        leg.cy = p->y;
    }
    return Next::turn;
}

}  // namespace

Next leg_head(Leg& leg) {
    const double t0 = clock::monotonic();
    shared_state::check_abort();
    const double waited = clock::monotonic() - t0;
    if (waited > POLL_INTERVAL) {
        // Held by the pump (a user pause, a lost focus): the keys came up for it, and standing still
        // meanwhile is neither a freeze nor a stuck leg.
        freeze_window_resume();
        leg.last_change_t += waited;
    }
    if (waited > PAUSE_LOG_MIN) {
        leg.focus_paused_total += waited;
        leg.deadline += waited;
        say(fmt::format("[nav] walk to ({},{}) was parked {}s (focus/abort wait) \u2014 extending leg deadline (total "
                        "parked {}s)",
                        leg.x, leg.y, whole(waited), whole(leg.focus_paused_total)));
        if (leg.focus_paused_total >= MAX_FOCUS_PAUSE) {
            say(fmt::format("[nav] walk to ({},{}) abandoned \u2014 parked {}s total waiting on window focus; replanning",
                            leg.x, leg.y, whole(leg.focus_paused_total)));
            return Next::end;
        }
    }
    if (movement_stopped_hook()()) return Next::end;
    if (shared_state::game_recovering()) return Next::end;  // no key goes into a relaunch's login walk
    if (auto why = run_walk_check(); why && !why->empty()) {
        leg.keys.release();
        say(fmt::format("[nav] walk to ({},{}) cut short \u2014 {}", leg.x, leg.y, *why));
        return Next::end;
    }
    if (take_obstacle_word_hook()()) {
        leg.obstacle_heard = true;
        say("[nav] obstacle heard \u2014 reducing stuck threshold");
    }
    if (nav_paused_hook()()) return wait_out_walk_pause(leg);
    return Next::turn;
}

}  // namespace detail

namespace {

using detail::Leg;
using detail::Next;

// The start tile: memory, then a position under 0.5 s old, then a blocking read, then the last known.
void find_start_tile(Leg& leg) {
    auto& f = shared_state::position();
    {
        std::lock_guard g(shared_state::info_lock);
        leg.entry_map = f.map_name;
    }
    leg.jump_gen = map_jump_generation();
    std::optional<TilePos> start;
    try {
        start = gamepos::read(leg.entry_map);
    } catch (const std::exception&) {
        // A memory read that fails is no reading: the spoken position takes over.
    }
    if (start) {
        leg.cx = start->x;
        leg.cy = start->y;
        return;
    }
    double age = 0.0;
    {
        std::lock_guard g(shared_state::info_lock);
        leg.cx = f.x.load();
        leg.cy = f.y.load();
        age = clock::monotonic() - f.last_pos_time.load();
    }
    if (age < 0.5) return;
    if (auto p = get_position_fresh()) {
        leg.cx = p->x;
        leg.cy = p->y;
        return;
    }
    console::print(fmt::format("[nav] _get_position_fresh timed out \u2014 using last known ({},{})", leg.cx, leg.cy));
}

// Every way out lets the keys go; a leg that saw the map jump under it leaves only once the game has
// named the map it landed on, so no caller reads the name of the map it left.
void end_leg(Leg& leg) {
    leg.keys.release();
    if (map_jump_generation() != leg.jump_gen) confirm_map_jump();
}

}  // namespace

void walk_straight(int x, int y, std::optional<double> speed, double timeout, int reroute_budget,
                   TileSet* temp_obstacles, std::optional<TilePos> planned_from) {
    const WalkerTurn turn;
    if (!turn) {
        console::print(fmt::format("[nav] walk to ({},{}) skipped \u2014 another walk kept the character for {}s", x,
                                   y, static_cast<long long>(WALKER_WAIT_MAX)));
        return;
    }
    TileSet own;
    Leg leg;
    leg.x = x;
    leg.y = y;
    leg.speed = speed;
    leg.reroute_budget = reroute_budget;
    leg.temp_obstacles = temp_obstacles ? temp_obstacles : &own;
    leg.settings = detail::read_leg_settings();
    leg.deadline = clock::monotonic() + timeout;
    find_start_tile(leg);
    console::print(fmt::format("[nav] pos=({},{}) \u2192 ({},{})", leg.cx, leg.cy, x, y));
    leg.leg_d0 = std::max(std::abs(x - leg.cx), std::abs(y - leg.cy));
    leg.keep_out = zones_kept_out(planned_from.value_or(TilePos{leg.cx, leg.cy}), TilePos{x, y},
                                  hazard_cost_fn(leg.entry_map, TilePos{leg.cx, leg.cy}));
    // The last leg ended a tile or two beside this one's start, and from here the straight way would cut
    // into a zone the route went past: the short step onto the planned start comes first.
    if (reroute_budget > 0 && planned_from && !(*planned_from == TilePos{leg.cx, leg.cy}) &&
        !detail::keeps_out(leg, leg.cx, leg.cy) &&
        std::max(std::abs(planned_from->x - leg.cx), std::abs(planned_from->y - leg.cy)) <= ARRIVE_TOL) {
        console::print(fmt::format("[nav] at ({},{}), beside the leg's start ({},{}): the way on from here would "
                                   "cross an armed hazard zone \u2014 stepping onto the start first",
                                   leg.cx, leg.cy, planned_from->x, planned_from->y));
        walk_straight(planned_from->x, planned_from->y, speed, std::max(0.0, leg.deadline - clock::monotonic()),
                      reroute_budget - 1, leg.temp_obstacles, TilePos{leg.cx, leg.cy});
        find_start_tile(leg);
        leg.leg_d0 = std::max(std::abs(x - leg.cx), std::abs(y - leg.cy));
    }
    leg.stale_dirs = keyboard::release_movement_keys();
    if (!leg.stale_dirs.empty()) clock::sleep(0.05);
    leg.last_change_t = clock::monotonic();
    freeze_window_resume();  // the time since the last leg was no walking

    // From here every way out ends with the keys let go: the explicit releases below, and the
    // destructor of leg.keys for an exception. A pump that holds the leg lets go of them first; the
    // next turn presses them again.
    shared_state::HoldRelease lets_go([&leg] { leg.keys.release(); });
    while (clock::monotonic() < leg.deadline) {
        if (detail::leg_head(leg) == Next::end) return end_leg(leg);
        if (detail::leg_turn(leg) == Next::end) return end_leg(leg);
    }
    end_leg(leg);
    console::print(fmt::format("[navigation] _walk_straight({},{}) timed out", x, y));
}

}  // namespace corvel::navigation
