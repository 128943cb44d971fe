#include "repair/broken.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "repair/wear.h"
#include "repair/worker.h"
#include "speak/speak.h"
#include "speech/dispatch.h"

namespace corvel::repair {

namespace {

struct BrokenState {
    SingleFlight recovering;  // one recovery at a time, whatever the item
    std::mutex last_m;        // a leaf around the gate stamps: the push thread and the recovery write them
    std::map<std::string, double, std::less<>> last;
    std::map<std::string, int, std::less<>> fails;  // the recovery's own, under `recovering`
    std::mutex handler_m;     // held across speech's registry (leaf locks)
    std::shared_ptr<const Regex> handler;
};

BrokenState& broken_state() {
    static BrokenState& s = *new BrokenState;  // never destroyed: a recovery may still run at exit
    return s;
}

std::string bool_word(bool v) { return text::bool_text(v); }

void broken_log(const std::string& message, const std::string& spoken) {
    logger::log("repair", message, {.also_speak = true, .speak_text = spoken});
}

}  // namespace

void arm_broken_handler(const std::string& repair_key) {
    BrokenState& s = broken_state();
    std::lock_guard g(s.handler_m);
    if (s.handler) speech::remove_handler(*s.handler);
    s.handler = speech::add_handler(BROKEN_PATTERN,
                                    [repair_key](const RegexMatch& m) { on_item_broken(m, repair_key); });
}

void disarm_broken_handler() {
    BrokenState& s = broken_state();
    std::lock_guard g(s.handler_m);
    if (!s.handler) return;
    speech::remove_handler(*s.handler);
    s.handler.reset();
}

bool broken_handler_armed() {
    std::lock_guard g(broken_state().handler_m);
    return static_cast<bool>(broken_state().handler);
}

void on_item_broken(const RegexMatch& match, const std::string& repair_key) {
    if (!repair_enabled() || repair_mode() != 2) return;
    if (text::lower(text::strip(config::get("auto_reequip", "true"))) == "false") return;
    const std::string name = match.group_count() >= 1 ? text::strip(match.group(1)) : std::string();
    if (name.empty()) return;
    const std::string norm = norm_repair_name(name);
    if (is_ignored(text::lower(name), norm)) return;
    BrokenState& s = broken_state();
    const double now = clock::monotonic();
    {
        std::lock_guard g(s.last_m);
        const auto it = s.last.find(norm);
        if (it != s.last.end() && now - it->second < BROKEN_RETRY_SEC) return;
        s.last[norm] = now;
    }
    start_repair_thread_hook()(BROKEN_THREAD, [name, repair_key] { recover_broken_item(name, repair_key); });
}

void recover_broken_item(const std::string& item_name, const std::string& repair_key) {
    BrokenState& s = broken_state();
    SingleFlight::Guard one{s.recovering};
    if (!one) return;  // another recovery runs; this line's stamp stays

    const double wait_from = clock::monotonic();
    while (repair_running().is_set() && clock::monotonic() - wait_from < BROKEN_RUN_WAIT) clock::sleep(0.5);

    speak::speak(item_name + " broke. Repairing and re-equipping.");
    repair_running().set();
    bool repaired = do_repair_hook()(repair_key, 2, item_name);
    const bool worn = wear_from_bag_hook()(item_name);
    if (worn && !repaired) {
        repair_running().set();
        repaired = do_repair_hook()(repair_key, 2, item_name);
    }

    const std::string norm = norm_repair_name(item_name);
    if (repaired && worn) {
        s.fails.erase(norm);
        broken_log("broken-item recovery for " + text::repr(item_name) + ": repaired and re-equipped",
                   item_name + " repaired and equipped.");
        return;
    }
    const int fails = ++s.fails[norm];
    if (fails >= BROKEN_MAX_ATTEMPTS) {
        {
            std::lock_guard g(s.last_m);
            s.last[norm] = clock::monotonic() + BROKEN_LONG_BACKOFF - BROKEN_RETRY_SEC;
        }
        broken_log("broken-item recovery failed " + std::to_string(fails) + "x for " + text::repr(item_name) +
                       " (repaired=" + bool_word(repaired) + " worn=" + bool_word(worn) + "); backing off 30 min",
                   item_name + " could not be repaired with pliers. Please visit a repair NPC.");
    } else {
        broken_log("broken-item recovery for " + text::repr(item_name) + ": repaired=" + bool_word(repaired) +
                       " worn=" + bool_word(worn) + "; will retry",
                   "Could not fully recover " + item_name + "; will retry.");
    }
}

double broken_last(std::string_view name_norm) {
    BrokenState& s = broken_state();
    std::lock_guard g(s.last_m);
    const auto it = s.last.find(name_norm);
    return it == s.last.end() ? 0.0 : it->second;
}

int broken_fails(std::string_view name_norm) {
    const auto& fails = broken_state().fails;
    const auto it = fails.find(name_norm);
    return it == fails.end() ? 0 : it->second;
}

namespace detail {
void reset_broken_state() {
    BrokenState& s = broken_state();
    {
        std::lock_guard g(s.last_m);
        s.last.clear();
    }
    s.fails.clear();
}
}  // namespace detail

CORVEL_STATE_RESETS("repair", nullptr, detail::reset_broken_state)

}  // namespace corvel::repair
