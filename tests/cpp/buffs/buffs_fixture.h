#pragma once
// The buff engine under test: the logger fixture (manual clock, settings, root log), a fake T query
// that answers a set line (or nothing), every press, key-down and key-up recorded, sleeps that move
// the manual clock, and the engine's state as at a run start.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "base/clock.h"
#include "buffs/buffs.h"
#include "combat/flags.h"
#include "combat/state.h"
#include "keyboard/keyboard.h"
#include "speech/waiters.h"

namespace corvel::testing {

struct TQuery {
    std::string key;
    double timeout = 0.0;
};

class BuffsTest : public LoggerTest {
public:
    void SetUp() override {
        LoggerTest::SetUp();
        buffs::reset_state();
        combat::enable_attack();
        combat::combat_state().attack_skill_tab.store(0);
        combat::combat_state().last_kill_time.store(0.0);
        seams_.install(speech::query_hook(),
                       [this](std::string_view key, const std::shared_ptr<const Regex>& pattern, double timeout)
                           -> std::optional<RegexMatch> {
                           {
                               std::lock_guard g(mu_);
                               queries_.push_back({std::string(key), timeout});
                           }
                           if (on_query) on_query();
                           if (!t_line) return std::nullopt;
                           return pattern->search(*t_line);
                       });
        seams_.install(keyboard::keypress_hook(), [this](std::string_view key, const std::optional<std::string>&,
                                                         std::optional<double>, std::optional<double>) {
            record(std::string(key));
            if (on_press) on_press(std::string(key));
        });
        seams_.install(keyboard::keydown_hook(), [this](const std::string& key) {
            record("down " + key);
            if (on_down) on_down(key);
        });
        seams_.install(keyboard::keyup_hook(), [this](const std::string& key) { record("up " + key); });
        seams_.install(clock::sleep_hook(), [this](double s) {
            record("wait");
            slept_ += s;
            clock_->advance(s);
        });
    }
    void TearDown() override {
        seams_.restore_all();
        buffs::reset_state();
        combat::enable_attack();
        combat::combat_state().last_kill_time.store(0.0);
        combat::combat_state().attack_skill_tab.store(0);
        LoggerTest::TearDown();
    }

    void set(const std::map<std::string, std::string>& kv) {
        for (const auto& [k, v] : kv) config::set(k, v);
    }
    // One slot: its key is its number ("1", "2", "3").
    void slot(int i, const std::string& condition, double requirement, bool fights = false, double recast = 0.0) {
        const std::string p = "buf_skill_" + std::to_string(i) + "_";
        config::set(p + "key", std::to_string(i));
        config::set(p + "condition", condition);
        const std::string req = condition == "rage" ? "rage_requirement"
                                : condition == "combos" ? "combos_requirement" : "time_cooldown_seconds";
        config::set(p + req, std::to_string(requirement));
        config::set(p + "use_during_fights", fights ? "true" : "false");
        config::set(p + "recast_seconds", std::to_string(recast));
    }
    buffs::BuffSkill skill(int id) {
        for (const auto& s : buffs::configured_skills())
            if (s.id == id) return s;
        ADD_FAILURE() << "no slot " << id;
        return {};
    }

    std::vector<std::string> events() {
        std::lock_guard g(mu_);
        return events_;
    }
    std::vector<std::string> presses() {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.rfind("down ", 0) != 0 && e.rfind("up ", 0) != 0 && e != "wait") out.push_back(e);
        return out;
    }
    void forget() {
        std::lock_guard g(mu_);
        events_.clear();
        queries_.clear();
    }
    std::vector<TQuery> queries() {
        std::lock_guard g(mu_);
        return queries_;
    }
    // Root-log lines under the tag, without the "[tag]  " prefix.
    std::vector<std::string> lines(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string prefix = "[" + tag + "]  ";
        for (const auto& l : file_lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }

    std::optional<std::string> t_line;
    std::function<void()> on_query;
    std::function<void(const std::string&)> on_press, on_down;
    double slept_ = 0.0;
    Seams seams_;

private:
    void record(std::string e) {
        std::lock_guard g(mu_);
        events_.push_back(std::move(e));
    }
    std::mutex mu_;
    std::vector<std::string> events_;
    std::vector<TQuery> queries_;
};

}  // namespace corvel::testing
