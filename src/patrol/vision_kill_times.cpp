#include "patrol/vision_kill_times.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"

namespace corvel::patrol {

namespace {

struct VisionKillTimesState {
    std::mutex mu;  // append-and-trim and the copy; never held while sorting
    std::map<std::string, std::vector<double>, std::less<>> ttk;
};

VisionKillTimesState& vision_kill_times_state() {
    static VisionKillTimesState& s = *new VisionKillTimesState;
    return s;
}

std::string key_of(std::string_view name) { return text::lower(text::strip(name)); }

}  // namespace

void note_kill_time(std::string_view name, double seconds) {
    if (name.empty() || !(seconds > 0) || seconds > TTK_MAX_SEC) return;
    std::lock_guard g(vision_kill_times_state().mu);
    auto& list = vision_kill_times_state().ttk[key_of(name)];
    list.push_back(seconds);
    if (list.size() > static_cast<std::size_t>(TTK_KEEP)) list.erase(list.begin());
}

double ttk_for(std::string_view name, double fallback) {
    std::vector<double> copy = kill_times(name);
    if (copy.size() < static_cast<std::size_t>(TTK_MIN)) return fallback;
    std::sort(copy.begin(), copy.end());
    return copy[copy.size() / 2];
}

double grab_radius() {
    const double melee = config::get_float("melee_approach_yards", 5.0);
    return config::get_float("hunt_grab_within", melee);
}

std::vector<double> kill_times(std::string_view name) {
    std::lock_guard g(vision_kill_times_state().mu);
    auto it = vision_kill_times_state().ttk.find(key_of(name));
    return it == vision_kill_times_state().ttk.end() ? std::vector<double>{} : it->second;
}

void reset_kill_times_for_tests() {
    std::lock_guard g(vision_kill_times_state().mu);
    vision_kill_times_state().ttk.clear();
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_kill_times_for_tests)

}  // namespace corvel::patrol
