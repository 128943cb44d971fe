#include "package/obstacles.h"

#include <algorithm>
#include <mutex>

#include "base/console.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "package/run_control.h"
#include "speech/speech.h"

namespace corvel::package {

namespace {

struct ObstaclesState {
    std::mutex m;  // held across speech's registry (a leaf lock), so two enables never leave two handlers
    std::vector<std::string> words;
    std::shared_ptr<const Regex> handler;
};
ObstaclesState& obstacles_state() {
    static ObstaclesState& s = *new ObstaclesState;  // never destroyed: the handler may run at exit
    return s;
}

// Caller holds obstacles_state().m.
void remove_handler_locked() {
    ObstaclesState& s = obstacles_state();
    if (!s.handler) return;
    speech::remove_handler(*s.handler);
    s.handler.reset();
}

}  // namespace

std::string obstacle_pattern(const std::vector<std::string>& words) {
    std::vector<std::string> alternatives;
    for (const auto& w : words) {
        if (text::strip(w).empty()) continue;
        alternatives.push_back("\\b" + regex_escape(w) + "\\b");
    }
    return text::join(alternatives, "|");
}

void add_obstacle_words(const std::vector<std::string>& names) {
    ObstaclesState& s = obstacles_state();
    std::lock_guard g(s.m);
    for (const auto& name : names) {
        std::string w = text::lower(name);
        if (std::find(s.words.begin(), s.words.end(), w) == s.words.end()) s.words.push_back(std::move(w));
    }
}

void enable_obstacles(const std::vector<std::string>& names) {
    add_obstacle_words(names);
    ObstaclesState& s = obstacles_state();
    std::lock_guard g(s.m);
    remove_handler_locked();
    const std::string pattern = obstacle_pattern(s.words);
    if (!pattern.empty()) s.handler = speech::add_handler(pattern, &handle_obstacle);
}

void disable_obstacles() {
    ObstaclesState& s = obstacles_state();
    std::lock_guard g(s.m);
    remove_handler_locked();
    s.words.clear();
}

void clear_obstacles() {
    ObstaclesState& s = obstacles_state();
    std::lock_guard g(s.m);
    s.words.clear();
}

std::vector<std::string> obstacle_words() {
    std::lock_guard g(obstacles_state().m);
    return obstacles_state().words;
}

std::shared_ptr<const Regex> obstacle_handler() {
    std::lock_guard g(obstacles_state().m);
    return obstacles_state().handler;
}

void handle_obstacle(const RegexMatch& match) {
    set_obstacle_detected(true);  // first: whatever fails below, the walking leg hears of it
    console::print("[nav] obstacle heard: " + match.group(0));
}

CORVEL_STATE_RESETS("package", nullptr, disable_obstacles)

}  // namespace corvel::package
