#pragma once
// Hazard tests: the hazard state as in a fresh process, the attack switch on, and a small fake game
// behind the keys: held direction keys walk the character, "e" is answered reply_delay seconds later
// (the sleeps of the code under test move the manual clock), and `blocked` tiles refuse a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../navigation/nav_fixture.h"
#include "actions/coordination.h"
#include "combat/flags.h"
#include "health/hooks.h"
#include "keyboard/keyboard.h"
#include "patrol/hazard_escape.h"
#include "patrol/hazard_poller.h"
#include "patrol/hazard_watch.h"
#include "patrol/hazard_zones.h"
#include "patrol/patrol.h"
#include "patrol/spin_hook.h"
#include "patrol/state.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

namespace pt = corvel::patrol;

inline pt::ZoneArg zone(std::vector<pt::ZoneValue> v) { return pt::ZoneArg{std::move(v), std::nullopt}; }
inline pt::ZoneArg zone(int x0, int x1, int y0, int y1) {
    return zone({static_cast<long long>(x0), static_cast<long long>(x1), static_cast<long long>(y0),
                 static_cast<long long>(y1)});
}

class HazardTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        reset_hazards();
        // The poller's body is the test's: it only waits to be let go, so no real poller reads keys.
        seams_.install(pt::hazard_loop_hook(), [this](double interval, long long gen) {
            {
                std::lock_guard g(poller_mu_);
                poller_starts_.push_back({interval, gen});
            }
            release_pollers_.wait(30.0);
        });
        seams_.install(keyboard::keydown_hook(), [this](const std::string& k) {
            std::lock_guard g(game_mu_);
            key_log_.push_back("down " + k);
            if (keydown_fails_) throw RuntimeError("key route down");
            held_.insert(k);
        });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) {
            std::lock_guard g(game_mu_);
            key_log_.push_back("up " + k);
            held_.erase(k);
        });
        seams_.install(keyboard::keypress_hook(),
                       [this](std::string_view k, const std::optional<std::string>&, std::optional<double>,
                              std::optional<double>) {
                           if (press_throws_) press_throws_();
                           std::lock_guard g(game_mu_);
                           presses_.push_back(std::string(k));
                           if (k == "e" && answers_) reply_at_ = clock::monotonic() + reply_delay_;
                       });
        seams_.install(clock::sleep_hook(), [this](double s) {
            clock_->advance(s);
            deliver_reply();
        });
        seams_.install(shared_state::abort_pump_hook(), [this] {
            if (pump_) pump_();
        });
    }

    void TearDown() override {
        release_pollers_.set();
        for (int i = 0; i < 500 && any_poller_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reset_hazards();
        shared_state::pause_background.clear();
        NavTest::TearDown();
    }

    static bool any_poller_alive() {
        auto t = pt::hazard_thread();
        return t && t->is_alive();
    }

    static void reset_hazards() {
        pt::disable_hazard_escape();
        pt::reset_hazard_zones();
        pt::set_hazard_combat_suppressed(false);
        pt::internal::state().hazard_scale_warned.store(false);
        combat::enable_attack();
        actions::set_nav_paused(false);
        pt::set_hazard_bail(std::nullopt);
        pt::clear_spin_target();
    }

    // The character stands on (x, y) as of a position line accepted `age` seconds ago.
    void stand(int x, int y, double age = 5.0) {
        auto& p = shared_state::position();
        {
            std::lock_guard g(shared_state::info_lock);
            shared_state::store_tile_locked(x, y);
        }
        p.last_pos_time.store(clock::monotonic() - age);
    }

    // The game's answer to "e", once its time has come: the held keys move the character `step` tiles
    // (a refused tile stops it), then the position is accepted now.
    void deliver_reply() {
        std::lock_guard g(game_mu_);
        if (!reply_at_ || clock::monotonic() < *reply_at_) return;
        reply_at_.reset();
        TilePos p = shared_state::current_position();
        for (int i = 0; i < step_; ++i) {
            TilePos n = p;
            if (held_.count("a")) --n.x;
            if (held_.count("d")) ++n.x;
            if (held_.count("w")) --n.y;
            if (held_.count("s")) ++n.y;
            if (blocked_ && blocked_(n)) break;
            p = n;
        }
        {
            std::lock_guard lk(shared_state::info_lock);
            shared_state::store_tile_locked(p.x, p.y);
        }
        shared_state::position().last_pos_time.store(clock::monotonic());
    }

    std::set<std::string> held() {
        std::lock_guard g(game_mu_);
        return held_;
    }
    std::vector<std::string> key_log() {
        std::lock_guard g(game_mu_);
        return key_log_;
    }
    int position_presses() {
        std::lock_guard g(game_mu_);
        return static_cast<int>(std::count(presses_.begin(), presses_.end(), "e"));
    }
    std::vector<std::string> spoken() {
        std::lock_guard g(speech_->record->mu);
        return speech_->record->spoken;
    }
    std::vector<std::string> hazard_lines() {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.find("[hazard]") != std::string::npos) out.push_back(l.substr(l.find("]") + 1));
        for (auto& l : out) l.erase(0, l.find_first_not_of(' '));
        return out;
    }
    // The poller bodies started so far, once at least `at_least` have begun (real time, 5 s at most).
    std::vector<std::pair<double, long long>> poller_starts(std::size_t at_least = 0) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard g(poller_mu_);
                if (poller_starts_.size() >= at_least) return poller_starts_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard g(poller_mu_);
        return poller_starts_;
    }

    std::mutex game_mu_;
    std::set<std::string> held_;
    std::vector<std::string> key_log_;
    std::vector<std::string> presses_;
    std::optional<double> reply_at_;
    double reply_delay_ = 0.2;
    bool answers_ = true;
    int step_ = 2;
    bool keydown_fails_ = false;
    std::function<bool(TilePos)> blocked_;
    std::function<void()> press_throws_;
    std::function<void()> pump_;

    std::mutex poller_mu_;
    std::vector<std::pair<double, long long>> poller_starts_;
    Event release_pollers_;
};

}  // namespace corvel::testing
