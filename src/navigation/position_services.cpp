#include "navigation/position_services.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "config/config.h"
#include "gamepos/gamepos.h"
#include "keyboard/keyboard.h"
#include "keyboard/services.h"
#include "navigation/liveness.h"
#include "navigation/position.h"
#include "navigation/wall_files.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"
#include "wall_recorder/wall_recorder.h"
#include "window/window.h"

namespace corvel::navigation::position_services {

namespace {

struct State {
    std::mutex mu;
    std::shared_ptr<const testing::Overrides> overrides = std::make_shared<const testing::Overrides>();
};

State& state() {
    static State& s = *new State();
    return s;
}

std::shared_ptr<const testing::Overrides> overrides() {
    State& s = state();
    std::lock_guard g(s.mu);
    return s.overrides;
}

void real_sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

void check_abort() {
    auto o = overrides();
    if (o->check_abort) return o->check_abort();
    keyboard::services::check_abort();
}

void sleep(double seconds) {
    auto o = overrides();
    if (o->sleep) return o->sleep(seconds);
    real_sleep(seconds);
}

void speak(std::string_view text) {
    auto o = overrides();
    if (o->speak) return o->speak(text);
    speak::speak(text);
}

void keypress(std::string_view key) {
    auto o = overrides();
    if (o->keypress) return o->keypress(key);
    keyboard::keypress(key);
}

void press_position_key_unpumped() {
    auto o = overrides();
    if (o->press_position_key_unpumped) return o->press_position_key_unpumped();
    if (o->keypress) return o->keypress("e");
    // The same delivery as keyboard::keypress("e") after its abort pump: down, hold, up, gap, under the
    // key lock.
    const int code = keyboard::vk("e");
    double hold = keyboard::delay_down();
    if (keyboard::background_mode()) hold = static_cast<double>(config::get_int("bg_keypress_hold_ms", 60)) / 1000.0;
    std::lock_guard g(keyboard::key_lock());
    try {
        keyboard::press_vk(code, true);
        real_sleep(hold);
    } catch (...) {
        try {
            keyboard::press_vk(code, false);
        } catch (const std::exception&) {
        }
        throw;
    }
    try {
        keyboard::press_vk(code, false);
    } catch (const std::exception&) {
        // a failed key-up is ignored, as keypress does
    }
    real_sleep(keyboard::delay_up());
}

void keydown(const std::string& key) {
    auto o = overrides();
    if (o->keydown) return o->keydown(key);
    keyboard::keydown(key);
}

void keyup(const std::string& key) {
    auto o = overrides();
    if (o->keyup) return o->keyup(key);
    keyboard::keyup(key);
}

bool focus_game(int retries) {
    auto o = overrides();
    if (o->focus_game) return o->focus_game(retries);
    return window::focus_game(std::nullopt, retries);
}

std::optional<TilePos> gamepos_read(const std::optional<std::string>& map_name) {
    auto o = overrides();
    if (o->gamepos_read) return o->gamepos_read(map_name);
    return gamepos::read(map_name);
}

void gamepos_calibrate(int x, int y, const std::string& map_name) {
    auto o = overrides();
    if (o->gamepos_calibrate) return o->gamepos_calibrate(x, y, map_name);
    gamepos::calibrate(x, y, map_name);
}

void gamepos_reset() {
    auto o = overrides();
    if (o->gamepos_reset) return o->gamepos_reset();
    gamepos::reset();
}

void clear_mapid_cache() {
    auto o = overrides();
    if (o->clear_mapid_cache) return o->clear_mapid_cache();
    agentlink::clear_mapid_cache();
}

std::optional<RegexMatch> speech_query(std::string_view key, std::string_view pattern, double timeout) {
    auto o = overrides();
    if (o->speech_query) return o->speech_query(key, pattern, timeout);
    return speech::query(key, pattern, timeout);
}

std::vector<std::string> recent_speech(double within_seconds) {
    auto o = overrides();
    if (o->recent_speech) return o->recent_speech(within_seconds);
    return speech::recent_speech(within_seconds);
}

bool ensure_mapwall(const std::string& map_name) {
    auto o = overrides();
    if (o->ensure_mapwall) return o->ensure_mapwall(map_name);
    return navigation::ensure_mapwall(map_name);
}

std::vector<TilePos> route_avoid_tiles() {
    auto o = overrides();
    if (o->route_avoid_tiles) return o->route_avoid_tiles();
    auto tiles = wall_recorder::route_avoid_tiles();
    if (!tiles) return {};
    return {tiles->begin(), tiles->end()};
}

std::vector<TilePos> portal_tiles(const std::string& map_name) {
    auto o = overrides();
    if (o->portal_tiles) return o->portal_tiles(map_name);
    auto tiles = wall_recorder::portal_tiles(std::string_view(map_name));
    if (!tiles) return {};
    return {tiles->begin(), tiles->end()};
}

void note_map_change(const std::string& old_map, const std::string& new_map) {
    auto o = overrides();
    if (o->note_map_change) return o->note_map_change(old_map, new_map);
    wall_recorder::note_map_change(old_map, new_map);
}

std::vector<TileRect> hazard_rects(const std::string& region) {
    auto o = overrides();
    if (o->hazard_rects) return o->hazard_rects(region);
    return {};
}

void notify_position(int x, int y, const std::string& region) {
    auto o = overrides();
    if (o->notify_position) return o->notify_position(x, y, region);
}

std::optional<double> game_signals_age() {
    auto o = overrides();
    if (o->game_signals_age) return o->game_signals_age();
    if (server_suspect()) return std::nullopt;
    const double t = pos_live_time();
    if (t <= 0.0) return std::nullopt;
    return clock::monotonic() - t;
}

bool game_process_alive() {
    auto o = overrides();
    if (o->game_process_alive) return o->game_process_alive();
    return window::is_game_running();
}

bool movement_stopped() {
    auto o = overrides();
    if (o->movement_stopped) return o->movement_stopped();
    return false;
}

bool nav_paused() {
    auto o = overrides();
    if (o->nav_paused) return o->nav_paused();
    return false;
}

namespace testing {

void install(Overrides o) {
    State& s = state();
    std::lock_guard g(s.mu);
    s.overrides = std::make_shared<const Overrides>(std::move(o));
}

}  // namespace testing

}  // namespace corvel::navigation::position_services
