#include "navigation/services.h"

#include <mutex>

#include "agentlink/agentlink.h"
#include "gamepos/gamepos.h"
#include "navigation/position.h"
#include "navigation/unreachable.h"
#include "shared_state/shared_state.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::navigation::services {

namespace {

struct State {
    std::mutex overrides_mu;
    testing::Overrides overrides;
};

State& state() {
    static State& s = *new State();
    return s;
}

template <class F>
F override_of(F testing::Overrides::*member) {
    State& s = state();
    std::lock_guard g(s.overrides_mu);
    return s.overrides.*member;
}

}  // namespace

// Position tracking owns the position state (navigation/position.h).
std::string current_map_name() { return current_map(); }

void set_current_map_name(const std::string& name) {
    std::lock_guard g(shared_state::info_lock);
    detail::set_map_name_locked(name);
}

void reset_position_state() { navigation::reset_position_state(); }

void reset_walk_check() {}

void reset_unreachable() { navigation::reset_unreachable(); }

std::optional<long long> game_map_id(double max_age) {
    if (auto f = override_of(&testing::Overrides::game_map_id)) return f(max_age);
    return agentlink::rpc_mapid(max_age);
}

std::optional<std::string> agent_collmap(double timeout) {
    if (auto f = override_of(&testing::Overrides::agent_collmap)) return f(timeout);
    return agentlink::collmap(timeout);
}

void reset_gamepos() { gamepos::reset(); }

std::vector<TilePos> proven_walkable_for(const std::string& region) {
    if (auto f = override_of(&testing::Overrides::proven_walkable_for)) return f(region);
    auto tiles = wall_recorder::proven_walkable_for(region);
    return {tiles.begin(), tiles.end()};
}

void reapply_after_load(const std::string& filename) {
    if (auto f = override_of(&testing::Overrides::reapply_after_load)) {
        f(filename);
        return;
    }
    wall_recorder::detail::reapply_after_load(filename);
}

namespace testing {

void install(Overrides o) {
    State& s = state();
    std::lock_guard g(s.overrides_mu);
    s.overrides = std::move(o);
}

}  // namespace testing

}  // namespace corvel::navigation::services
