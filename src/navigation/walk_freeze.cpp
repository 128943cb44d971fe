#include "navigation/walk_freeze.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "config/config.h"
#include "earcons/earcons.h"
#include "gamehp/gamehp.h"
#include "logger/logger.h"
#include "navigation/hooks.h"
#include "navigation/menu_in_front.h"
#include "navigation/walk_state.h"
#include "navigation/wall_queries.h"
#include "shared_state/game_recovery.h"

namespace corvel::navigation {

namespace {

struct WalkFreezeState {
    std::mutex m;  // `_freeze_lock`: leaf, held for the window's bookkeeping only
    detail::FreezeWindow w;
};

WalkFreezeState& walk_freeze_state() {
    static WalkFreezeState& s = *new WalkFreezeState;  // never destroyed: a walk may still poll during exit
    return s;
}

// What the alarm needs once the rule has passed, copied out of the lock.
struct Verdict {
    TilePos tile;
    double stuck = 0.0;
    int dirs = 0;
    int presses = 0;
    double replied_ago = 0.0;
    std::optional<TilePos> own_block;  // the one tile the walk keeps pressing into, found blocked by itself
};

constexpr std::size_t FRESH_AHEAD_KEPT = 4;

// Whether the walk has found the tile blocked: a wall of its map data or a refusal it remembers.
bool walk_found_blocked(TilePos t) {
    try {
        return is_wall(t.x, t.y) || recent_blocked(t.x, t.y);
    } catch (const std::exception&) {
        quiet_error_here("nav", "freeze alarm: blocked-tile test");
        return false;
    }
}

bool death_recovering() {
    try {
        return death_recovering_hook()();
    } catch (const std::exception&) {
        quiet_error_here("nav", "freeze alarm: death-recovery test");
        return false;
    }
}

std::optional<long long> memory_hp() {
    try {
        return gamehp::read();
    } catch (const std::exception&) {
        quiet_error_here("nav", "freeze alarm: memory HP read");
        return std::nullopt;
    }
}

void sound_alarm(const Verdict& v) {
    if (death_recovering()) return;
    if (auto hp = memory_hp(); hp && *hp <= 0) {
        logger::log_every("nav",
                          "not moving because the character is DEAD, not because the server refuses \u2014 leaving "
                          "this to the respawn recovery",
                          "nav.deadnotserver", 60.0);
        return;
    }
    // A menu in front of the world holds the character as a frozen server does, and a rejoin would kill
    // a healthy game for it.
    if (const MenuInFront menu = clear_menu_in_front(v.tile.x, v.tile.y); menu != MenuInFront::none) {
        logger::log_every("nav",
                          "not moving because a menu was in front of the world, not because the server refuses "
                          "\u2014 no rejoin",
                          "nav.menunotserver", 60.0, logger::EVENT);
        return;
    }
    if (v.own_block) {
        logger::log_every("nav",
                          fmt::format("not moving because the walk keeps pressing into ({}, {}), a tile it has itself "
                                      "found blocked, not because the server refuses \u2014 no rejoin",
                                      v.own_block->x, v.own_block->y),
                          "nav.ownblock", 60.0, logger::EVENT);
        return;
    }
    bool alive = v.replied_ago < FREEZE_ALIVE_WINDOW;
    if (!alive) {
        auto hp = memory_hp();
        alive = hp && *hp > 0;
    }
    if (!alive) return;
    quietly("nav", "freeze alarm beep", [] { earcons::alarm_beep_hook()(); });
    const long long minutes = std::max(1LL, static_cast<long long>(text::round_half_even(v.stuck / 60.0)));
    const std::string line = fmt::format(
        "ALARM \u2014 cannot move: {} movement keys in {} directions from tile ({}, {}) over {}s without moving one "
        "step, while the game keeps answering. That is the SERVER refusing to move this character; rejoining the "
        "server is the only fix, and that is what happens next.",
        v.presses, v.dirs, v.tile.x, v.tile.y, static_cast<long long>(v.stuck));
    const std::string spoken = fmt::format(
        "Alarm. The bot has been unable to walk for {} minutes. The game is still responding, so the server has "
        "stopped moving your character. Rejoining the server now.",
        minutes);
    logger::log("nav", line, logger::Speak{.also_speak = true, .speak_text = spoken});
    if (death_recovering()) return;
    if (!config::get_bool("auto_restart", true)) return;
    threads::start_daemon(REJOIN_THREAD_NAME, [] { detail::rejoin(); });
}

}  // namespace

void note_movement(int cx, int cy, std::string_view key, bool replied) {
    const double now = clock::monotonic();
    const TilePos step = key_step(key);
    const TilePos ahead{cx + step.x, cy + step.y};
    const bool pressed = step.x != 0 || step.y != 0;
    const bool known = pressed && walk_found_blocked(ahead);
    Verdict v;
    {
        std::lock_guard g(walk_freeze_state().m);
        auto& w = walk_freeze_state().w;
        if (replied) w.reply_at = now;
        w.last_poll = now;
        const TilePos tile{cx, cy};
        if (w.tile != tile) {
            w.tile = tile;
            w.since = now;
            w.dirs.clear();
            w.presses = 0;
            w.said = 0.0;
            w.fresh_ahead.clear();
            w.presses_into_known = 0;
            w.known_ahead.reset();
            return;
        }
        if (!key.empty()) w.dirs.emplace(key);
        ++w.presses;
        if (known) {
            ++w.presses_into_known;
            w.known_ahead = ahead;
        } else if (pressed && w.fresh_ahead.size() < FRESH_AHEAD_KEPT &&
                   std::find(w.fresh_ahead.begin(), w.fresh_ahead.end(), ahead) == w.fresh_ahead.end()) {
            w.fresh_ahead.push_back(ahead);
        }
        const double stuck = now - w.since;
        const bool many_dirs = static_cast<int>(w.dirs.size()) >= FREEZE_MIN_DIRS;
        const bool dead_still = stuck >= FREEZE_DEAD_STILL_SECS;
        if (stuck < FREEZE_ALARM_SECS) return;
        if (!many_dirs && !dead_still) return;
        if (w.said != 0.0 && now - w.said < FREEZE_REPEAT) return;
        v = {tile, stuck, static_cast<int>(w.dirs.size()), w.presses,
             w.reply_at != 0.0 ? now - w.reply_at : 1e9, std::nullopt};
        // The same tile refused again and again, after the walk itself found it blocked.
        if (w.presses_into_known > 0 && w.fresh_ahead.size() <= 1) v.own_block = w.known_ahead;
        w.said = now;
    }
    quietly("nav", "freeze alarm", [&] { sound_alarm(v); });
}

double movement_frozen_for() {
    std::lock_guard g(walk_freeze_state().m);
    const auto& w = walk_freeze_state().w;
    if (!w.tile || static_cast<int>(w.dirs.size()) < FREEZE_MIN_DIRS) return 0.0;
    return std::max(0.0, clock::monotonic() - w.since);
}

void freeze_window_resume() {
    const double now = clock::monotonic();
    std::lock_guard g(walk_freeze_state().m);
    auto& w = walk_freeze_state().w;
    if (!w.tile || w.last_poll <= 0.0 || now <= w.last_poll) return;
    w.since = std::min(now, w.since + (now - w.last_poll));
    w.last_poll = now;
}

namespace detail {

FreezeWindow freeze_window() {
    std::lock_guard g(walk_freeze_state().m);
    return walk_freeze_state().w;
}

void set_freeze_since(double t) {
    std::lock_guard g(walk_freeze_state().m);
    walk_freeze_state().w.since = t;
}

void set_freeze_reply_at(double t) {
    std::lock_guard g(walk_freeze_state().m);
    walk_freeze_state().w.reply_at = t;
}

void set_freeze_last_poll(double t) {
    std::lock_guard g(walk_freeze_state().m);
    walk_freeze_state().w.last_poll = t;
}

void reset_freeze_window() {
    std::lock_guard g(walk_freeze_state().m);
    walk_freeze_state().w = FreezeWindow{};
}

void rejoin() {
    try {
        if (death_recovering()) return;  // the character died meanwhile: standing still is the respawn's
        logger::log("nav",
                    "the server is refusing to move this character \u2014 rejoining (kill, relaunch, log back in). This "
                    "is the documented fix and the bot does have the machinery for it.");
        shared_state::restart_and_login(true);
    } catch (const std::exception& e) {
        logger::log("nav", fmt::format("could not rejoin automatically: {}", e.what()));
    }
}

}  // namespace detail

CORVEL_STATE_RESETS("navigation", nullptr, detail::reset_freeze_window)

}  // namespace corvel::navigation
