#include "navigation/walk_state.h"

#include "base/state_resets.h"

namespace corvel::navigation {

const std::vector<std::pair<std::string, std::string>>& dir_keys() {
    static const auto& t = *new std::vector<std::pair<std::string, std::string>>{
        {"left", std::string(KEY_LEFT)},  {"west", std::string(KEY_LEFT)},  {"right", std::string(KEY_RIGHT)},
        {"east", std::string(KEY_RIGHT)}, {"up", std::string(KEY_UP)},      {"north", std::string(KEY_UP)},
        {"down", std::string(KEY_DOWN)},  {"south", std::string(KEY_DOWN)},
    };
    return t;
}

std::optional<std::string> dir_key(std::string_view word) {
    for (const auto& [w, k] : dir_keys())
        if (w == word) return k;
    return std::nullopt;
}

const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& perp_keys_table() {
    static const auto& t = *new std::vector<std::pair<std::string, std::pair<std::string, std::string>>>{
        {std::string(KEY_UP), {std::string(KEY_RIGHT), std::string(KEY_LEFT)}},
        {std::string(KEY_DOWN), {std::string(KEY_RIGHT), std::string(KEY_LEFT)}},
        {std::string(KEY_LEFT), {std::string(KEY_DOWN), std::string(KEY_UP)}},
        {std::string(KEY_RIGHT), {std::string(KEY_DOWN), std::string(KEY_UP)}},
    };
    return t;
}

std::optional<std::pair<std::string, std::string>> perp_keys(std::string_view key) {
    for (const auto& [k, pair] : perp_keys_table())
        if (k == key) return pair;
    return std::nullopt;
}

TilePos key_step(std::string_view key) {
    if (key == KEY_RIGHT) return {1, 0};
    if (key == KEY_LEFT) return {-1, 0};
    if (key == KEY_DOWN) return {0, 1};
    if (key == KEY_UP) return {0, -1};
    return {0, 0};
}

WalkState& walk_state() {
    static WalkState& s = *new WalkState;  // never destroyed: a walk may still run during exit
    return s;
}

namespace {
// The creature pin and the refused proven tiles are what one run's walks learned; no walk runs at a
// start.
void reset_walk_state() {
    WalkState& s = walk_state();
    s.mob_pin_hits.clear();
    s.mob_pin_anchor.reset();
    s.mob_pin_armed_at = 0.0;
    s.proven_refusals.clear();
}
}  // namespace

CORVEL_STATE_RESETS("navigation", reset_walk_state, nullptr)

}  // namespace corvel::navigation
