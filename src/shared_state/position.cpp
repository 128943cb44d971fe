#include "shared_state/position.h"

#include <mutex>

#include "base/state_resets.h"
#include "shared_state/shared_state.h"

namespace corvel::shared_state {

Position& position() {
    static Position& p = *new Position();
    return p;
}

CORVEL_HOOK(current_map_hook, std::string(), [] {
    std::lock_guard g(info_lock);
    return position().map_name;
})

TilePos current_position() {
    Position& p = position();
    std::lock_guard g(info_lock);
    return {p.x.load(), p.y.load()};
}

std::string current_map() { return current_map_hook()(); }

void set_current_map(const std::string& name) {
    std::lock_guard g(info_lock);
    position().map_name = name;
}

void store_tile_locked(int x, int y) {
    Position& p = position();
    p.prev_x.store(p.x.load());
    p.prev_y.store(p.y.load());
    p.x.store(x);
    p.y.store(y);
}

void reset_position() {
    Position& p = position();
    std::lock_guard g(info_lock);
    p.x.store(0);
    p.y.store(0);
    p.prev_x.store(0);
    p.prev_y.store(0);
    p.map_name.clear();
    p.last_pos_time.store(0.0);
    p.pos_live_time.store(0.0);
}

CORVEL_STATE_RESETS("shared_state", nullptr, reset_position)

}  // namespace corvel::shared_state
