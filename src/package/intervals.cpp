#include "package/intervals.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/state_resets.h"
#include "base/sync.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"

namespace corvel::package {

namespace {

// One set_interval: what it does, how often, and the event that cancels its waiting timer.
struct Registration {
    std::uint64_t generation = 0;
    std::string name;
    IntervalAction action;
    double seconds = 0.0;
    Event cancelled;
};
using RegistrationPtr = std::shared_ptr<Registration>;

struct IntervalsState {
    std::mutex m;                                                  // leaf: map operations and thread starts
    std::vector<std::pair<std::string, RegistrationPtr>> by_name;  // in order of registration
    std::uint64_t next_generation = 1;
};
IntervalsState& intervals_state() {
    static IntervalsState& s = *new IntervalsState;  // never destroyed: timer threads may fire at exit
    return s;
}

// state kept: numbers the timer threads' names for the process
std::atomic<long> g_timer_number{0};

// Caller holds intervals_state().m.
std::vector<std::pair<std::string, RegistrationPtr>>::iterator find_locked(const std::string& name) {
    auto& v = intervals_state().by_name;
    return std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.first == name; });
}

// Caller holds intervals_state().m.
bool current_locked(const RegistrationPtr& reg) {
    auto it = find_locked(reg->name);
    return it != intervals_state().by_name.end() && it->second->generation == reg->generation;
}

void fire(const RegistrationPtr& reg);

// Caller holds intervals_state().m: starting the timer under the lock keeps one live timer per name.
void arm_locked(const RegistrationPtr& reg) {
    const std::string name = "Thread-" + std::to_string(++g_timer_number);
    threads::start_daemon(name, [reg] {
        if (reg->cancelled.wait(std::max(0.0, reg->seconds))) return;
        fire(reg);
    });
}

void fire(const RegistrationPtr& reg) {
    const IntervalClaim claim = [reg] {
        std::lock_guard g(intervals_state().m);
        return current_locked(reg);
    };
    if (!claim()) return;  // deleted or replaced while the timer waited
    // An exception ends this thread here: the thread's reporter prints it, and nothing re-arms.
    reg->action(claim);
    std::lock_guard g(intervals_state().m);
    if (current_locked(reg)) arm_locked(reg);
}

}  // namespace

void set_interval(const std::string& name, IntervalAction action, double seconds) {
    del_interval(name);
    auto reg = std::make_shared<Registration>();
    reg->name = name;
    reg->action = std::move(action);
    reg->seconds = seconds;
    IntervalsState& s = intervals_state();
    std::lock_guard g(s.m);
    // A set_interval of the same name from another thread may have come in between: the later wins.
    if (auto it = find_locked(name); it != s.by_name.end()) {
        it->second->cancelled.set();
        s.by_name.erase(it);
    }
    reg->generation = s.next_generation++;
    s.by_name.emplace_back(name, reg);
    arm_locked(reg);
}

void set_interval_call(const std::string& name, std::function<void()> call, double seconds) {
    set_interval(
        name,
        [call = std::move(call)](const IntervalClaim& claim) {
            if (claim()) call();
        },
        seconds);
}

void set_interval_key(const std::string& name, const std::string& key_combo, double seconds) {
    set_interval(
        name,
        [key_combo](const IntervalClaim& claim) {
            if (claim()) keyboard::keypress(key_combo);
        },
        seconds);
}

void del_interval(const std::string& name) {
    IntervalsState& s = intervals_state();
    std::lock_guard g(s.m);
    auto it = find_locked(name);
    if (it == s.by_name.end()) return;
    it->second->cancelled.set();
    s.by_name.erase(it);
}

void clear_intervals() {
    std::vector<std::string> names;
    {
        std::lock_guard g(intervals_state().m);
        for (const auto& [name, reg] : intervals_state().by_name) names.push_back(name);
    }
    for (const auto& name : names) del_interval(name);
}

std::vector<std::pair<std::string, double>> intervals() {
    std::lock_guard g(intervals_state().m);
    std::vector<std::pair<std::string, double>> out;
    for (const auto& [name, reg] : intervals_state().by_name) out.emplace_back(name, reg->seconds);
    return out;
}

// Intervals a test left set (a stop clears a run's own).
CORVEL_STATE_RESETS("package", nullptr, clear_intervals)

}  // namespace corvel::package
