#pragma once
// Position-tracking and planner tests: the map-data fixture plus every neighbour of position tracking
// answered by the test (keys, memory reader, speech waits, wall recorder, patrol, process watcher), a
// manual clock that sleeps move, and a fresh position state.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../speak/fake_speech.h"
#include "base/clock.h"
#include "base/regex.h"
#include "gamepos/gamepos.h"
#include "keyboard/keyboard.h"
#include "nav_fixture.h"
#include "navigation/astar.h"
#include "navigation/blind_recovery.h"
#include "navigation/inside_wall_escape.h"
#include "navigation/liveness.h"
#include "navigation/long_route.h"
#include "navigation/position.h"
#include "navigation/position_reads.h"
#include "navigation/route_merge.h"
#include "navigation/unreachable.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"
#include "window/window.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {

using nav::TilePos;

class PositionTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        speech_library_ = install_speaking_fake();
        seams_.install(shared_state::abort_pump_hook(), [this] {
            ++aborts_checked_;
            if (on_check_abort_) on_check_abort_();
        });
        seams_.install(clock::sleep_hook(), [this](double s) { on_sleep(s); });
        seams_.install(keyboard::keypress_hook(),
                       [this](std::string_view k, const std::optional<std::string>&, std::optional<double>,
                              std::optional<double>) { on_keypress(k); });
        seams_.install(keyboard::keypress_unpumped_hook(), [this](std::string_view k) { on_keypress(k); });
        seams_.install(keyboard::keydown_hook(), [this](const std::string& k) {
            events_.push_back("down " + k);
            held_ = k;
        });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) {
            events_.push_back("up " + k);
            if (held_ == k) held_.clear();
        });
        seams_.install(window::focus_game_hook(), [this](const window::Hint&, int retries, double) {
            events_.push_back("focus " + std::to_string(retries));
            return true;
        });
        seams_.install(gamepos::tile_read_hook(), [this](const std::optional<std::string>& map) -> std::optional<TilePos> {
            reader_maps_.push_back(map);
            if (memory_) return memory_(map);
            return std::nullopt;
        });
        seams_.install(gamepos::calibrate_hook(), [this](std::optional<long long> x, std::optional<long long> y,
                                                         const std::optional<std::string>& map) {
            calibrated_.push_back(std::to_string(x.value_or(0)) + "," + std::to_string(y.value_or(0)) + "," +
                                  map.value_or(""));
        });
        seams_.install(gamepos::reset_hook(), [this] { ++reader_resets_; });
        seams_.install(agentlink::clear_mapid_cache_hook(), [this] { ++mapid_cleared_; });
        seams_.install(speech::query_hook(),
                       [this](std::string_view key, const std::shared_ptr<const Regex>& pattern,
                              double timeout) -> std::optional<RegexMatch> {
                           press(std::string(key));
                           clock_->advance(timeout);
                           if (!query_reply_) return std::nullopt;
                           return pattern->search(*query_reply_);
                       });
        seams_.install(speech::recent_speech_hook(), [this](double) { return recent_; });
        seams_.install(nav::route_avoid_tiles_hook(), [this] {
            if (avoid_fails_) throw std::runtime_error("recorder down");
            return avoid_;
        });
        seams_.install(nav::portal_tiles_hook(), [this](const std::string&) { return gates_; });
        seams_.install(nav::map_change_hook(),
                       [this](const std::string& a, const std::string& b) { map_changes_.push_back(a + "->" + b); });
        seams_.install(nav::hazard_rects_hook(), [this](const std::string&) { return hazards_; });
        seams_.install(nav::position_notify_hook(), [this](int x, int y, const std::string& map) {
            notified_.push_back(std::to_string(x) + "," + std::to_string(y) + "," + map);
        });
        seams_.install(nav::game_signals_age_hook(), [this]() -> std::optional<double> {
            if (signals_fail_) throw std::runtime_error("watcher down");
            return signals_age_;
        });
        seams_.install(window::game_process_alive_hook(), [this] { return game_alive_; });
        seams_.install(nav::movement_stopped_hook(), [this] { return movement_stopped_; });
        seams_.install(nav::nav_paused_hook(), [this] { return nav_paused_; });

        nav::detail::reset_process_state_for_tests();
        nav::detail::set_blind_state({});
        nav::set_wall_escape_maps({});
        nav::reset_unreachable();
        shared_state::game_disconnected.clear();
        shared_state::login_in_progress.clear();
        console_.clear();
    }

    void TearDown() override {
        seams_.restore_all();
        speak::set_speech_library_for_tests(nullptr);
        nav::reset_state();
        nav::detail::reset_process_state_for_tests();
        NavTest::TearDown();
    }

    // What the keyboard's presses do unless a test says otherwise: reach the "game".
    void on_keypress(std::string_view key) {
        if (keypress_) return keypress_(key);
        press(std::string(key));
    }
    // What a sleep does unless a test says otherwise: move the manual clock.
    void on_sleep(double s) {
        if (sleep_) return sleep_(s);
        clock_->advance(s);
    }

    // What the user heard.
    std::vector<std::string> spoken() const { return speech_library_->spoken(); }

    // A key press reaching the "game".
    void press(const std::string& key) {
        keys_.push_back(key);
        if (on_press_) on_press_(key);
    }

    // A line the game speaks, through the position handler as the dispatcher would call it.
    static void say(std::string_view line) {
        static const Regex& re = *new Regex(nav::POSITION_LINE_PATTERN, Regex::IGNORECASE);
        const std::string trimmed = text::strip(line);
        if (auto m = re.search(trimmed)) nav::update_position(*m);
    }

    // The position state as the run reset leaves it, with a known tile and map.
    static void place(int x, int y, const std::string& map = "Reed Marsh") {
        auto& f = shared_state::position();
        std::lock_guard g(shared_state::info_lock);
        f.x = x;
        f.y = y;
        f.prev_x = x;
        f.prev_y = y;
        f.map_name = map;
        f.last_pos_time = clock::monotonic();
    }

    static void add_walls(const std::vector<nav::WallRect>& rects) { nav::walls().extend(rects); }

    // A test's own keypress and sleep, in place of the fixture's (keypress stands for both presses).
    std::function<void(std::string_view)> keypress_;
    std::function<void(double)> sleep_;
    std::vector<std::string> keys_;
    std::vector<std::string> events_;
    std::string held_;
    std::shared_ptr<FakeSpeechLibrary> speech_library_;
    std::function<void(const std::string&)> on_press_;
    std::function<void()> on_check_abort_;
    int aborts_checked_ = 0;
    std::function<std::optional<TilePos>(const std::optional<std::string>&)> memory_;
    std::vector<std::optional<std::string>> reader_maps_;
    std::vector<std::string> calibrated_;
    int reader_resets_ = 0;
    int mapid_cleared_ = 0;
    std::optional<std::string> query_reply_;
    std::vector<std::string> recent_;
    std::vector<TilePos> avoid_;
    bool avoid_fails_ = false;
    std::vector<TilePos> gates_;
    std::vector<std::string> map_changes_;
    std::vector<nav::TileRect> hazards_;
    std::vector<std::string> notified_;
    std::optional<double> signals_age_;
    bool signals_fail_ = false;
    bool game_alive_ = true;
    bool movement_stopped_ = false;
    bool nav_paused_ = false;
};

}  // namespace corvel::testing
