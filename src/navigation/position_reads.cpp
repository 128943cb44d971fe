#include "navigation/position_reads.h"

#include <atomic>

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "agentlink/agentlink.h"
#include "gamepos/gamepos.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/hooks.h"
#include "navigation/position.h"
#include "navigation/wall_files.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation {

namespace {

constexpr double POLL = 0.05;
constexpr double FRESH = 0.25;
constexpr double REFRESH_WINDOW = 1.0;

std::optional<std::string> map_for_reader() {
    std::string map;
    {
        std::lock_guard g(shared_state::info_lock);
        map = shared_state::position().map_name;
    }
    if (map.empty()) return std::nullopt;
    return map;
}

std::optional<TilePos> memory_read() {
    try {
        return gamepos::read(map_for_reader());
    } catch (const std::exception&) {
        quiet_error_here("nav", "read the memory position");
        return std::nullopt;
    }
}

// Holds query_lock for one press and its listening window.
class QueryHold {
public:
    QueryHold() { shared_state::query_lock.acquire(); }
    ~QueryHold() { shared_state::query_lock.release(); }
    QueryHold(const QueryHold&) = delete;
    QueryHold& operator=(const QueryHold&) = delete;
};

}  // namespace

void ping_position() {
    const std::optional<TilePos> p = memory_read();
    if (!p) {
        keyboard::keypress("e");
        return;
    }
    auto& f = shared_state::position();
    bool jumped = false;
    {
        std::lock_guard g(shared_state::info_lock);
        const int x = f.x.load(), y = f.y.load();
        const double now = clock::monotonic();
        if (p->x == x && p->y == y) {
            f.last_pos_time.store(now);
            return;
        }
        const long long jump = std::max(std::llabs(static_cast<long long>(p->x) - x),
                                        std::llabs(static_cast<long long>(p->y) - y));
        if (x > 0 && y > 0 && jump >= JUMP_TILES) {
            console::print(fmt::format("[navigation] position jumped ({},{}) -> ({},{}) \u2014 too far to be a step, so "
                                       "the map has changed; asking the game which one",
                                       x, y, p->x, p->y));
            shared_state::store_tile_locked(p->x, p->y);
            log_move(p->x, p->y, "memory");
            f.last_pos_time.store(clock::monotonic());
            f.pos_live_time.store(clock::monotonic());
            quietly("nav", "reset the memory reader", [] { gamepos::reset(); });
            note_map_jump();
            jumped = true;
        } else {
            shared_state::store_tile_locked(p->x, p->y);
            log_move(p->x, p->y, "memory");
            f.pos_live_time.store(clock::monotonic());
            f.last_pos_time.store(clock::monotonic());
        }
    }
    if (jumped) {
        // The game walks the character on over the map it landed on while a key is down.
        quietly("nav", "let go of the walking keys at a jump", [] { keyboard::release_movement_keys(); });
        keyboard::keypress("e");
    }
}

namespace {

std::atomic<long long>& map_jumps() {
    static auto& n = *new std::atomic<long long>(0);
    return n;
}

// The jump generation the game last named the map for.
std::atomic<long long>& confirmed_jumps() {
    static auto& n = *new std::atomic<long long>(0);
    return n;
}

}  // namespace

long long map_jump_generation() { return map_jumps().load(); }
void note_map_jump() { map_jumps().fetch_add(1); }

bool confirm_map_jump() {
    const long long gen = map_jumps().load();
    if (confirmed_jumps().load() == gen) return true;
    if (death_recovering_hook()()) return false;  // the respawn menu would take the key; the recovery asks itself
    quietly("nav", "reset the memory reader", [] { gamepos::reset(); });
    quietly("nav", "empty the map-id cache", [] { agentlink::clear_mapid_cache(); });
    auto& f = shared_state::position();
    const std::string left = shared_state::current_map();
    for (int press = 0; press < MAP_CONFIRM_PRESSES; ++press) {
        const double t_before = clock::monotonic();
        keyboard::keypress("e");
        while (clock::monotonic() < t_before + REFRESH_WINDOW) {
            clock::sleep(POLL);
            if (f.spoken_pos_time.load() <= t_before) continue;
            confirmed_jumps().store(gen);
            // Into a map of the same name: the position line loaded no walls, and the ones loaded are
            // the map's that was left. The file goes by the map number the game now reports.
            const std::string landed = shared_state::current_map();
            if (!landed.empty() && text::lower(landed) == text::lower(left))
                quietly("nav", "load the walls of the map a jump landed on", [&] { load_mapwall(landed); });
            return true;
        }
    }
    {
        std::lock_guard g(shared_state::info_lock);
        f.map_name.clear();
    }
    confirmed_jumps().store(gen);
    quietly("nav", "log an unconfirmed map jump", [&] {
        logger::log_every("nav",
                          fmt::format("the position jumped off '{}' and the game named no map after {} presses of e "
                                      "\u2014 the map is unknown until it speaks a position",
                                      left, MAP_CONFIRM_PRESSES),
                          "nav.jump.unconfirmed", 30.0, logger::INFO);
    });
    return false;
}

namespace {

std::optional<TilePos> position_fresh_now(int attempts, double wait_secs) {
    auto& f = shared_state::position();
    if (const std::optional<TilePos> p = memory_read()) {
        std::lock_guard g(shared_state::info_lock);
        if (p->x != f.x.load() || p->y != f.y.load()) {
            shared_state::store_tile_locked(p->x, p->y);
            f.pos_live_time.store(clock::monotonic());
        }
        f.last_pos_time.store(clock::monotonic());
        return p;
    }
    if (clock::monotonic() - f.last_pos_time.load() < FRESH) return current_position();

    for (int round = 0; round < attempts; ++round) {
        // Any long wait (pause, disconnect ladder, lost focus) happens here, before query_lock is taken,
        // so the login walk of a disconnection never finds it held by a thread parked in that wait.
        shared_state::check_abort();
        QueryHold hold;
        const double t_before = clock::monotonic();
        keyboard::keypress_unpumped("e");
        while (clock::monotonic() < t_before + wait_secs) {
            clock::sleep(POLL);
            if (f.last_pos_time.load() > t_before) return current_position();
        }
    }
    return std::nullopt;
}

}  // namespace

CORVEL_HOOK(get_position_fresh_hook, std::optional<TilePos>(int, double), position_fresh_now)

std::optional<TilePos> get_position_fresh(int attempts, double wait_secs) {
    return get_position_fresh_hook()(attempts, wait_secs);
}

std::string refresh_map(double timeout) {
    auto& f = shared_state::position();
    {
        std::lock_guard g(shared_state::info_lock);
        f.map_name.clear();
    }
    const double deadline = clock::monotonic() + std::max(1.0, timeout);
    while (clock::monotonic() < deadline) {
        const double t_before = clock::monotonic();
        keyboard::keypress("e");
        while (clock::monotonic() < t_before + REFRESH_WINDOW) {
            clock::sleep(POLL);
            if (f.last_pos_time.load() > t_before) {
                std::lock_guard g(shared_state::info_lock);
                if (!f.map_name.empty()) return f.map_name;
            }
        }
    }
    return {};
}

// A jump the game has not named yet is the run's own: the next run asks afresh (the generation only
// counts up, walks compare against it).
CORVEL_STATE_RESETS("navigation", [] { confirmed_jumps().store(map_jumps().load()); }, nullptr)

}  // namespace corvel::navigation
