#include "patrol/vision_bans.h"

#include <map>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"

namespace corvel::patrol {

namespace {

struct VisionBansState {
    std::mutex mu;  // each lookup, store and removal is one hold; never held while logging
    std::map<long long, double> id_black;
    std::map<std::string, double, std::less<>> name_black;
    std::map<long long, int> fails;
};

VisionBansState& vision_bans_state() {
    static VisionBansState& s = *new VisionBansState;
    return s;
}

std::string norm(std::optional<std::string_view> name) { return name ? text::lower(text::strip(*name)) : ""; }

std::string whole_seconds(double secs) { return std::to_string(static_cast<long long>(secs)); }

}  // namespace

void hunt_skip_id(std::optional<long long> mob_id, std::optional<double> secs) {
    if (!mob_id) return;
    const double until = clock::monotonic() + secs.value_or(HUNT_BLACKLIST_SEC);
    std::lock_guard g(vision_bans_state().mu);
    vision_bans_state().id_black[*mob_id] = until;
}

void hunt_skip_name(std::optional<std::string_view> name, std::optional<double> secs) {
    const std::string key = norm(name);
    if (key.empty()) return;
    const double len = secs.value_or(HUNT_NAME_BLACKLIST_SEC);
    {
        std::lock_guard g(vision_bans_state().mu);
        vision_bans_state().name_black[key] = clock::monotonic() + len;
    }
    quietly("hunt", "name ban line", [&] {
        logger::log_every("hunt",
                          "not targeting " + text::repr(key) + " for " + whole_seconds(len) +
                              "s \u2014 we swung and its HP did not move, so something is wrong with that matchup "
                              "(out of range, immune, or far too tanky)",
                          "hunt.nameblack." + key, 60.0);
    });
}

bool name_blacklisted(std::optional<std::string_view> name) {
    const std::string key = norm(name);
    if (key.empty()) return false;
    const double now = clock::monotonic();
    std::lock_guard g(vision_bans_state().mu);
    auto it = vision_bans_state().name_black.find(key);
    if (it == vision_bans_state().name_black.end() || it->second <= 0.0) return false;
    if (it->second > now) return true;
    vision_bans_state().name_black.erase(it);  // under the lock: a renewal in between would have been seen
    return false;
}

bool id_banned(long long mob_id, double now) {
    std::lock_guard g(vision_bans_state().mu);
    auto it = vision_bans_state().id_black.find(mob_id);
    return it != vision_bans_state().id_black.end() && it->second > now;
}

void hunt_note_result(std::optional<long long> mob_id, bool killed, bool arrived) {
    if (!mob_id) return;
    int n = 0;
    {
        std::lock_guard g(vision_bans_state().mu);
        auto& fails = vision_bans_state().fails;
        if (killed) {
            fails.erase(*mob_id);
            return;
        }
        n = ++fails[*mob_id];
        const int limit = arrived ? HUNT_ARRIVED_NO_KILL_LIMIT : HUNT_FAIL_LIMIT;
        if (n < limit) return;
        vision_bans_state().id_black[*mob_id] = clock::monotonic() + HUNT_BLACKLIST_SEC;
        fails.erase(*mob_id);
    }
    quietly("hunt", "no-kill ban line", [&] {
        logger::log_every("hunt",
                          "target id " + std::to_string(*mob_id) + " reached " + std::to_string(n) +
                              " times without a kill \u2014 skipping it for " + whole_seconds(HUNT_BLACKLIST_SEC) +
                              "s (traps and other un-killable entities look like mobs)",
                          "hunt.nokill_black", 30.0);
    });
}

void clear_name_bans() {
    std::lock_guard g(vision_bans_state().mu);
    vision_bans_state().name_black.clear();
}

int hunt_fail_count(long long mob_id) {
    std::lock_guard g(vision_bans_state().mu);
    auto it = vision_bans_state().fails.find(mob_id);
    return it == vision_bans_state().fails.end() ? 0 : it->second;
}

double id_ban_expiry(long long mob_id) {
    std::lock_guard g(vision_bans_state().mu);
    auto it = vision_bans_state().id_black.find(mob_id);
    return it == vision_bans_state().id_black.end() ? 0.0 : it->second;
}

void reset_bans_for_tests() {
    std::lock_guard g(vision_bans_state().mu);
    vision_bans_state().id_black.clear();
    vision_bans_state().name_black.clear();
    vision_bans_state().fails.clear();
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_bans_for_tests)

}  // namespace corvel::patrol
