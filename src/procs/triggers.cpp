// The proc engine's triggers and picks. The three speech handlers only set flags and times; every
// decision is taken at the swing, on the combat worker's thread. The state lock is held for a few
// reads and writes only: never across a T read, a settings read, a buffs call, a press or a log line.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/text.h"
#include "buffs/buffs.h"
#include "config/config.h"
#include "logger/logger.h"
#include "procs/procs.h"
#include "speech/dispatch.h"

namespace corvel::procs {

namespace {

struct Registration {
    std::shared_ptr<const Regex> pattern;
    speech::CallbackRef callback;
};

struct TriggersState {
    RLock lock;  // re-entrant; guards everything below but the armed flag and the registrations
    int critical_chain = 0;
    double last_critical_at = 0.0;
    bool pyroblast_ready = false;
    bool suppress_pending = false;
    double vengeance_ready_until = 0.0;
    double vengeance_next_ok = 0.0;
    double leap_ready_at = 0.0;
    double relentless_next_check = 0.0;

    std::atomic<bool> handlers_armed{false};
    std::mutex arm_mu;                       // one arm at a time; held across speech's registry (a leaf lock)
    std::vector<Registration> registrations;  // what arm installed, to put back what the stream dropped
};

TriggersState& triggers_state() {
    static TriggersState& s = *new TriggersState;  // never destroyed: the push thread may still dispatch at exit
    return s;
}

void log_quietly(const std::string& message) {
    try {
        logger::log("procs", message);
    } catch (const std::exception&) {
        // A proc line that cannot be written changes nothing about the proc.
    }
}

std::string armed_line() {
    std::string list;
    for (const std::string& tag : configured_names()) list += (list.empty() ? "" : ", ") + text::repr(tag);
    return "proc engine armed for [" + list + "]";
}

bool registered(const std::vector<speech::SpeechHandler>& now, const speech::CallbackRef& cb) {
    for (const auto& h : now)
        if (h.callback == cb) return true;
    return false;
}

}  // namespace

void arm() {
    TriggersState& s = triggers_state();
    bool installed = false;
    {
        std::lock_guard g(s.arm_mu);
        if (s.handlers_armed.load()) {
            // A farm script may have cleared the speech handlers: the triggers would be dead for good.
            const auto now = speech::handlers();
            for (const auto& r : s.registrations)
                if (!registered(now, r.callback)) {
                    speech::add_handler(r.pattern, r.callback);
                    installed = true;
                }
        } else {
            if (configured_names().empty()) return;
            const std::pair<std::string_view, void (*)()> table[] = {
                {CRITICAL_PATTERN, &on_critical}, {DODGE_PATTERN, &on_dodge}, {DODGED_ATTACK_PATTERN, &on_dodged_attack}};
            for (const auto& [pattern, on_line] : table) {
                Registration r{speech::compile(pattern, Regex::NONE),
                               std::make_shared<const speech::Callback>([fn = on_line](const RegexMatch&) { fn(); })};
                speech::add_handler(r.pattern, r.callback);
                s.registrations.push_back(std::move(r));
            }
            s.handlers_armed.store(true);
            installed = true;
        }
    }
    if (installed) log_quietly(armed_line());
}

void reset() {
    TriggersState& s = triggers_state();
    std::lock_guard g(s.lock);
    s.critical_chain = 0;
    s.last_critical_at = s.vengeance_ready_until = s.vengeance_next_ok = s.leap_ready_at = s.relentless_next_check = 0.0;
    s.pyroblast_ready = s.suppress_pending = false;
}

std::optional<int> read_t_metric(double timeout, bool force) {
    try {
        return buffs::read_t_metric(timeout, force, timeout);
    } catch (const std::exception&) {
        return std::nullopt;  // no reading: the special that needs one is not offered this swing
    }
}

void on_critical() {
    if (configured_special("pyroblast").empty()) return;
    TriggersState& s = triggers_state();
    const double now = clock::monotonic();
    bool became = false;
    {
        std::lock_guard g(s.lock);
        const bool was = s.pyroblast_ready;
        s.critical_chain = now - s.last_critical_at <= CRITICAL_WINDOW_SEC ? s.critical_chain + 1 : 1;
        s.last_critical_at = now;
        if (s.critical_chain >= 2) s.pyroblast_ready = true;
        became = s.pyroblast_ready && !was;
    }
    if (became) log_quietly("Pyroblast ready (two criticals inside the window)");
}

void on_dodge() {
    if (configured_special("suppress").empty()) return;
    TriggersState& s = triggers_state();
    {
        std::lock_guard g(s.lock);
        s.suppress_pending = true;
    }
    log_quietly("Dodge heard \u2014 Suppress pending for the next swing");
}

void on_dodged_attack() {
    if (configured_special("vengeance").empty()) return;
    TriggersState& s = triggers_state();
    {
        std::lock_guard g(s.lock);
        s.vengeance_ready_until = clock::monotonic() + VENGEANCE_WINDOW_SEC;
    }
    log_quietly("Dodged attack heard \u2014 Vengeance window open");
}

std::string preempt(std::optional<double>) {
    TriggersState& s = triggers_state();
    if (!s.handlers_armed.load()) return "";
    if (const std::string sup = configured_special("suppress"); !sup.empty()) {
        bool pending;
        {
            std::lock_guard g(s.lock);
            pending = s.suppress_pending;
        }
        if (pending) {
            const double need = config::get_float("suppress_min_rage", 50.0);
            std::optional<int> rage;
            if (need > 0) rage = read_t_metric(0.8);
            const bool rage_allows = !(need > 0 && (!rage || *rage < need));
            if (rage_allows) {
                try {
                    // A rage buff whose turn has come outranks Suppress unless the settings say otherwise.
                    if (!buffs::rage_buff_waiting(rage) || config::get_bool("suppress_over_buffs", false)) return sup;
                } catch (const std::exception&) {
                    return sup;
                }
            }
        }
    }
    if (const std::string pyro = configured_special("pyroblast"); !pyro.empty()) {
        std::lock_guard g(s.lock);
        if (s.pyroblast_ready) return pyro;
    }
    return "";
}

std::string vengeance_pick(std::optional<double> now) {
    TriggersState& s = triggers_state();
    if (!s.handlers_armed.load()) return "";
    const std::string v = configured_special("vengeance");
    if (v.empty()) return "";
    const double t = now.value_or(clock::monotonic());
    std::lock_guard g(s.lock);
    return t <= s.vengeance_ready_until && t >= s.vengeance_next_ok ? v : "";
}

std::string relentless_pick(std::optional<double> now) {
    TriggersState& s = triggers_state();
    if (!s.handlers_armed.load()) return "";
    const std::string r = configured_special("relentless slash");
    if (r.empty()) return "";
    const double t = now.value_or(clock::monotonic());
    {
        std::lock_guard g(s.lock);
        if (t < s.relentless_next_check) return "";
        s.relentless_next_check = t + RELENTLESS_CHECK_GAP_SEC;  // the gap starts with the check, whatever it finds
    }
    std::optional<int> combos;
    try {
        if (buffs::combo_reservation_active()) return "";  // a combos buff is building its count
        combos = buffs::read_t_metric(0.8, false, 0.8);
    } catch (const std::exception&) {
        return "";
    }
    const double need = config::get_float("relentless_combos", 8.0);
    return combos && *combos >= need ? r : "";
}

std::string leap_opener(std::optional<double> yards) {
    const auto pair = leap_pair();
    if (!pair) return "";
    const double now = clock::monotonic();
    const double min_d = config::get_float("leap_min_distance", 16.0);
    bool leap_ok;
    {
        TriggersState& s = triggers_state();
        std::lock_guard g(s.lock);
        leap_ok = now >= s.leap_ready_at;
    }
    const bool far = yards && *yards >= min_d;
    return far && leap_ok ? pair->first : pair->second;
}

std::string leap_opener_text(std::string_view yards) { return leap_opener(text::parse_float(yards)); }

void note_press(std::string_view key) {
    TriggersState& s = triggers_state();
    if (!s.handlers_armed.load()) return;
    const std::string sp = special_for_key(key);
    {
        std::lock_guard g(s.lock);
        if (sp == "pyroblast") {
            // The last critical's time stays: the next critical line, this Pyroblast's own included,
            // starts a new chain at 1 instead of making Pyroblast due again.
            s.critical_chain = 0;
            s.pyroblast_ready = false;
        } else if (sp == "vengeance") {
            s.vengeance_ready_until = 0.0;
            s.vengeance_next_ok = clock::monotonic() + VENGEANCE_COOLDOWN_SEC;
        } else if (sp == "leap gouge") {
            s.leap_ready_at = clock::monotonic() + LEAP_SHARED_COOLDOWN_SEC;
        }
        s.suppress_pending = false;  // Suppress is due for the one swing after a Dodge: any press uses it up
    }
    if (sp == "relentless slash") {
        try {
            buffs::detail::clear_t_cache();  // the spender has just used the combos up
        } catch (const std::exception&) {
            // An emptied cache is only an optimisation: the next reading is at most a second old.
        }
    }
    if (!sp.empty()) log_quietly("used special " + sp + " on '" + std::string(key) + "'");
}

namespace detail {

Snapshot snapshot() {
    TriggersState& s = triggers_state();
    std::lock_guard g(s.lock);
    return {s.handlers_armed.load(), s.critical_chain, s.last_critical_at, s.pyroblast_ready, s.suppress_pending,
            s.vengeance_ready_until, s.vengeance_next_ok, s.leap_ready_at, s.relentless_next_check};
}

}  // namespace detail

CORVEL_STATE_RESETS("procs", nullptr, reset)

}  // namespace corvel::procs
