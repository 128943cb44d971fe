#pragma once
// The menu core against a scripted game: a manual clock that sleeps move, key presses that reach a
// reaction the test writes, game lines that arrive a set time after the press that caused them, and
// the speech query answered from those same lines. Logger fixture underneath (root log, console).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "actions/menu_hooks.h"
#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"

namespace corvel::testing {

class MenuTest : public LoggerTest {
protected:
    // How long after its key press the game's line arrives unless the reaction says otherwise.
    static constexpr double REPLY_DELAY = 0.1;

    void SetUp() override {
        LoggerTest::SetUp();
        seams_.install(clock::sleep_hook(), [this](double s) { advance(s); });
        seams_.install(keyboard::keypress_hook(), [this](std::string_view k, const std::optional<std::string>&,
                                                         std::optional<double>, std::optional<double>) {
            press(std::string(k));
        });
        seams_.install(speech::query_hook(), [this](std::string_view key, const std::shared_ptr<const Regex>& pattern,
                                                    double timeout) { return fake_query(key, pattern, timeout); });
        seams_.install(shared_state::abort_pump_hook(), [] {});
    }

    void TearDown() override {
        seams_.restore_all();
        LoggerTest::TearDown();
    }

    // A line the game speaks `delay` seconds from now.
    void say(const std::string& text, double delay = REPLY_DELAY) { pending_.emplace(now() + delay, text); }
    // The game speaks a line now, then `later` seconds pass (earlier lines first).
    void said(const std::string& text, double later) {
        speech::inject(text);
        clock_->advance(later);
    }

    double now() const { return clock::monotonic(); }

    // The game's layers as a flow's closing meets them: Escape closes the top one or, with nothing
    // open, opens the game menu (which says its first row); the position key is answered only with
    // nothing open. `open` counts the layers, `game_menus` the menus an Escape opened.
    void layer_key(const std::string& k, int& open, int& game_menus) {
        if (k == "esc" && open > 0) {
            --open;
        } else if (k == "esc") {
            ++open;
            ++game_menus;
            say("equipment");
        }
        if (k == "e" && open == 0) say("Meadow;120;45;");
    }

    // Moves the clock, delivering each pending line at its time.
    void advance(double seconds) {
        const double until = now() + seconds;
        while (!pending_.empty() && pending_.begin()->first <= until) {
            auto [at, text] = *pending_.begin();
            pending_.erase(pending_.begin());
            if (at > now()) clock_->advance(at - now());
            speech::inject(text);
        }
        if (until > now()) clock_->advance(until - now());
    }

    void press(const std::string& key) {
        keys_.push_back(key);
        clock_->advance(0.01);  // a press takes a moment: its lines come strictly after the caller's mark
        if (on_key_) on_key_(key);
    }

    std::optional<RegexMatch> fake_query(std::string_view key, const std::shared_ptr<const Regex>& pattern,
                                         double timeout) {
        const double mark = now();
        press(std::string(key));
        const double deadline = now() + timeout;
        while (!pending_.empty() && pending_.begin()->first <= deadline) {
            advance(pending_.begin()->first - now());
            for (const auto& u : speech::utterances_since(mark))
                if (auto m = pattern->search(u.text)) {
                    return m;
                }
        }
        advance(deadline - now());
        return std::nullopt;
    }

    int count(const std::string& key) const {
        int n = 0;
        for (const auto& k : keys_) n += k == key;
        return n;
    }

    // Root log lines of a tag, messages only.
    std::vector<std::string> logged(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string mark = "[" + tag + "] ";
        for (const auto& line : file_lines()) {
            const auto at = line.find(mark);
            if (at != std::string::npos) out.push_back(text::lstrip(line.substr(at + mark.size())));
        }
        return out;
    }

    Seams seams_;
    std::function<void(const std::string&)> on_key_;
    std::multimap<double, std::string> pending_;
    std::vector<std::string> keys_;
};

}  // namespace corvel::testing
