#pragma once
// Position-tracking and planner tests: the map-data fixture plus every neighbour of position tracking
// answered by the test (keys, memory reader, speech waits, wall recorder, patrol, process watcher), a
// manual clock that sleeps move, and a fresh position state.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/regex.h"
#include "nav_fixture.h"
#include "navigation/astar.h"
#include "navigation/blind_recovery.h"
#include "navigation/inside_wall_escape.h"
#include "navigation/liveness.h"
#include "navigation/long_route.h"
#include "navigation/position.h"
#include "navigation/position_reads.h"
#include "navigation/position_services.h"
#include "navigation/route_merge.h"
#include "navigation/unreachable.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

namespace ps = corvel::navigation::position_services;
using nav::TilePos;

class PositionTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        ps::testing::Overrides o;
        o.check_abort = [this] {
            ++aborts_checked_;
            if (on_check_abort_) on_check_abort_();
        };
        o.sleep = [this](double s) { clock_->advance(s); };
        o.speak = [this](std::string_view t) { spoken_.emplace_back(t); };
        o.keypress = [this](std::string_view k) { press(std::string(k)); };
        o.keydown = [this](const std::string& k) {
            events_.push_back("down " + k);
            held_ = k;
        };
        o.keyup = [this](const std::string& k) {
            events_.push_back("up " + k);
            if (held_ == k) held_.clear();
        };
        o.focus_game = [this](int retries) {
            events_.push_back("focus " + std::to_string(retries));
            return true;
        };
        o.gamepos_read = [this](const std::optional<std::string>& map) -> std::optional<TilePos> {
            reader_maps_.push_back(map);
            if (memory_) return memory_(map);
            return std::nullopt;
        };
        o.gamepos_calibrate = [this](int x, int y, const std::string& map) {
            calibrated_.push_back(std::to_string(x) + "," + std::to_string(y) + "," + map);
        };
        o.gamepos_reset = [this] { ++reader_resets_; };
        o.clear_mapid_cache = [this] { ++mapid_cleared_; };
        o.speech_query = [this](std::string_view key, std::string_view pattern,
                                double timeout) -> std::optional<RegexMatch> {
            press(std::string(key));
            clock_->advance(timeout);
            if (!query_reply_) return std::nullopt;
            return Regex(pattern, Regex::IGNORECASE).search(*query_reply_);
        };
        o.recent_speech = [this](double) { return recent_; };
        o.route_avoid_tiles = [this] {
            if (avoid_fails_) throw std::runtime_error("recorder down");
            return avoid_;
        };
        o.portal_tiles = [this](const std::string&) { return gates_; };
        o.note_map_change = [this](const std::string& a, const std::string& b) { map_changes_.push_back(a + "->" + b); };
        o.hazard_rects = [this](const std::string&) { return hazards_; };
        o.notify_position = [this](int x, int y, const std::string& map) {
            notified_.push_back(std::to_string(x) + "," + std::to_string(y) + "," + map);
        };
        o.game_signals_age = [this]() -> std::optional<double> {
            if (signals_fail_) throw std::runtime_error("watcher down");
            return signals_age_;
        };
        o.game_process_alive = [this] { return game_alive_; };
        o.movement_stopped = [this] { return movement_stopped_; };
        o.nav_paused = [this] { return nav_paused_; };
        ps::testing::install(o);
        current_overrides_ = o;

        nav::detail::reset_process_state_for_tests();
        nav::detail::set_blind_state({});
        nav::set_wall_escape_maps({});
        nav::reset_unreachable();
        shared_state::game_disconnected.clear();
        shared_state::login_in_progress.clear();
        console_.clear();
    }

    void TearDown() override {
        ps::testing::install({});
        nav::reset_state();
        nav::detail::reset_process_state_for_tests();
        NavTest::TearDown();
    }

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
        auto& f = nav::detail::fields();
        std::lock_guard g(shared_state::info_lock);
        f.x = x;
        f.y = y;
        f.prev_x = x;
        f.prev_y = y;
        f.map_name = map;
        f.last_pos_time = clock::monotonic();
    }

    static void add_walls(const std::vector<nav::WallRect>& rects) { nav::walls().extend(rects); }

    ps::testing::Overrides current_overrides_;
    std::vector<std::string> keys_;
    std::vector<std::string> events_;
    std::string held_;
    std::vector<std::string> spoken_;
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
