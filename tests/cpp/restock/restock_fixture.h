#pragma once
// Restock and item flows against a scripted game (the menu fixture's clock, keys and speech), with
// every restock and item memory, health's counts and the hotkey book back at a fresh process, the
// world live and HP unread unless a test says otherwise.
#include <map>
#include <string>
#include <vector>

#include "../actions/menu_fixture.h"
#include "actions/shop_quantity.h"
#include "health/bag_lines.h"
#include "health/health.h"
#include "actions/fusion.h"
#include "health/hooks.h"
#include "items/holds.h"
#include "restock/hotkey_book.h"
#include "restock/plan.h"
#include "restock/quick_check.h"
#include "restock/restock.h"

namespace corvel::testing {

class RestockTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        seams_.install(health::hp_current_hook(), [this] { return hp_; });
        seams_.install(speech::wait_for_hook(), [this](const std::shared_ptr<const Regex>& pattern, double timeout,
                                                       double lookback) { return fake_wait_for(pattern, timeout, lookback); });
        seams_.install(actions::refuse_if_no_world_hook(), [this](std::string_view what) {
            refused_.emplace_back(what);
            return !world_live_;
        });
    }
    // Each row of a table begins as a fresh process has the restock and item memories (every test
    // begins so by itself: tests/cpp/pristine_state_listener.cpp).
    static void fresh() {
        items::detail::reset_all();
        actions::detail::reset_shop_quantity();  // no shop window or refusal left by an earlier test
        restock::reset_restock_state();
        restock::reset_hotkey_state();
        restock::set_last_hotkey_missing({});
        restock::set_quick_check_failed_at(0.0);
        health::reset_run_counters();
        health::note_bag_counts({{"hp", -1}, {"mp", -1}, {"pet_hp", -1}, {"pet_mp", -1},
                                 {"rice_roll", -1}, {"repair", -1}, {"plasma", -1}});
    }
    // wait_for on the manual clock: the lines of the look-back, then the scripted lines as they come.
    std::optional<RegexMatch> fake_wait_for(const std::shared_ptr<const Regex>& pattern, double timeout, double lookback) {
        const double from = lookback > 0 ? now() - lookback - 1e-9 : now();
        const double deadline = now() + timeout;
        while (true) {
            for (const auto& u : speech::utterances_since(from))
                if (auto m = pattern->search(u.text)) return m;
            if (pending_.empty() || pending_.begin()->first > deadline) {
                advance(deadline - now());
                return std::nullopt;
            }
            advance(pending_.begin()->first - now());
        }
    }
    std::vector<std::string> spoken() const {
        std::lock_guard g(speech_->record->mu);
        return speech_->record->spoken;
    }
    int logged_count(const std::string& tag, const std::string& needle) const {
        int n = 0;
        for (const auto& l : logged(tag)) n += l.find(needle) != std::string::npos;
        return n;
    }

    long long hp_ = 0;
    bool world_live_ = true;
    std::vector<std::string> refused_;
};

}  // namespace corvel::testing
