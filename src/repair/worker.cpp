#include "repair/worker.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>

#include "actions/coordination.h"
#include "base/clock.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "combat/flags.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "patrol/hazard_zones.h"
#include "repair/holds.h"
#include "repair/methods.h"
#include "repair/names.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::repair {

namespace {

struct BackoffRecord {
    double last = 0.0;
    int fails = 0;
};

struct WorkerState {
    std::mutex m;  // a leaf: held for one record, never across a key or a wait
    std::map<std::string, BackoffRecord, std::less<>> items;
};

WorkerState& worker_state() {
    static WorkerState& s = *new WorkerState;  // never destroyed: repair threads may still run at exit
    return s;
}

void worker_log(const std::string& message, const logger::Speak& speak = {}) { logger::log("repair", message, speak); }

// Clears repair_running when the run ends, after everything else was given back.
struct RunningClear {
    ~RunningClear() { repair_running().clear(); }
};

double open_menu(const std::string& repair_key) {
    const double opened_at = clock::monotonic();
    keyboard::keypress(repair_key);
    clock::sleep(MENU_OPEN_SETTLE);
    return opened_at;
}

bool item_by_item(const std::string& repair_key, const std::string& item_name, double opened_at) {
    const long long rounds = 1 + std::max<long long>(0, config::get_int("repair_surface_max", 4));
    std::string outcome = ABSENT;
    for (long long round = 0; round < rounds; ++round) {
        if (round > 0) {
            worker_log("reopening the repair menu for " + text::repr(item_name) + " (retry round " +
                       std::to_string(round) + ")");
            clock::sleep(REOPEN_PAUSE);
            opened_at = open_menu(repair_key);
        }
        outcome = repair_method_2_hook()(item_name, opened_at);
        if (outcome != SIDE) break;
    }
    return outcome == REPAIRED;
}

}  // namespace

bool in_armed_hazard() {
    const auto zones = patrol::armed_zones();
    if (!zones || zones->empty()) return false;
    const TilePos at = shared_state::current_position();
    if (!patrol::hazard_of(at.x, at.y)) return false;
    const std::optional<std::string> region = patrol::hazard_region();
    if (!region || region->empty()) return true;
    return text::lower(shared_state::current_map()).find(text::lower(*region)) != std::string::npos;
}

bool do_repair(const std::string& repair_key, long long mode, const std::string& item_name) {
    RunningClear running;  // whatever happens, and after every other hold is given back
    const std::string norm = norm_repair_name(item_name);

    const double fight_from = clock::monotonic();
    while (combat::grind_active() && clock::monotonic() - fight_from < FIGHT_WAIT_MAX) clock::sleep(0.5);

    TypingHold typing;

    bool defer = false;
    try {
        defer = in_armed_hazard();
    } catch (const std::exception&) {
        // An unreadable hazard state never holds a repair back.
    }
    if (defer) {
        worker_log("inside a hazard zone \u2014 deferring repair of " + text::repr(item_name));
        return false;
    }

    bool result = false;
    {
        QueryHold query;
        auto pause = shared_state::background_paused();
        WalkHold walk;
        const double opened_at = open_menu(repair_key);
        if (mode == 1) {
            result = repair_method_1_hook()();
        } else if (mode == 2) {
            result = item_by_item(repair_key, item_name, opened_at);
        } else {
            keyboard::keypress("esc");
            return false;
        }
        if (!result)
            worker_log("repair flow did not complete (mode=" + std::to_string(mode) + ", item=" + text::repr(item_name) +
                       "); ESC sent.");
        const std::optional<int> fails = repair_record_result(norm, result);
        if (!result && fails && *fails == REPAIR_FAIL_LIMIT && !item_name.empty())
            worker_log("giving up on " + text::repr(item_name) + " for now",
                       {.also_speak = true, .speak_text = "Cannot repair " + item_name + "; skipping it for now."});
    }
    return result;
}

CORVEL_HOOK(do_repair_hook, bool(const std::string&, long long, const std::string&),
            [](const std::string& key, long long mode, const std::string& item) { return do_repair(key, mode, item); })

bool repair_should_skip(std::string_view name_norm) {
    if (name_norm.empty()) return false;
    WorkerState& s = worker_state();
    std::lock_guard g(s.m);
    const auto it = s.items.find(name_norm);
    if (it == s.items.end() || it->second.fails < REPAIR_FAIL_LIMIT) return false;
    if (clock::monotonic() - it->second.last < REPAIR_BACKOFF_SEC) return true;
    it->second.fails = 0;
    return false;
}

std::optional<int> repair_record_result(std::string_view name_norm, bool ok) {
    if (name_norm.empty()) return std::nullopt;
    WorkerState& s = worker_state();
    std::lock_guard g(s.m);
    BackoffRecord& r = s.items[std::string(name_norm)];
    r.last = clock::monotonic();
    r.fails = ok ? 0 : r.fails + 1;
    return r.fails;
}

namespace detail {
void reset_repair_backoff() {
    std::lock_guard g(worker_state().m);
    worker_state().items.clear();
}
}  // namespace detail

CORVEL_STATE_RESETS("repair", nullptr, detail::reset_repair_backoff)

}  // namespace corvel::repair
