#include "gamehp/gamehp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "config/config.h"
#include "logger/logger.h"
#include "memsafe/memsafe.h"

namespace corvel::gamehp {

namespace {

struct State {
    std::mutex mu;  // never held during the agent request, the gate's answer or logging
    std::optional<long long> cached_hp;
    double cached_t = 0.0;
    int agreements = 0;
    int disagreements = 0;
    bool trusted = false;
    bool logged_trust = false;
    std::optional<long long> prev_mem;
    double prev_mem_t = 0.0;

    std::atomic<bool> enabled{true};
};

State& S() {
    static State& s = *new State;
    return s;
}

}  // namespace

bool enabled() { return S().enabled.load(); }
void set_enabled(bool on) { S().enabled.store(on); }

long long slack_for(long long nvda_hp) {
    const auto relative = static_cast<long long>(std::floor(TOLERANCE * static_cast<double>(nvda_hp)));
    return std::max(ABS_TOLERANCE, relative);
}

void reset() {
    State& s = S();
    std::lock_guard g(s.mu);
    s.cached_hp.reset();
    s.cached_t = 0.0;
    s.agreements = 0;
    s.disagreements = 0;
    s.trusted = false;
    s.logged_trust = false;
    s.prev_mem.reset();
    s.prev_mem_t = 0.0;
}

bool safe_to_read() {
    if (!enabled()) return false;
    try {
        if (!config::get_bool("memory_hp", true)) return false;
        return memsafe::safe_to_read("hp");
    } catch (const std::exception&) {  // a gate that cannot say means "not safe": the answer, not a fault
        return false;
    }
}

std::optional<long long> raw_read(double max_age) {
    State& s = S();
    const double now = clock::monotonic();
    {
        std::lock_guard g(s.mu);
        const double age = now - s.cached_t;
        if (age < READ_TTL && (!s.cached_hp || age < max_age)) return s.cached_hp;
    }
    if (!safe_to_read()) return std::nullopt;  // no request, nothing reported, cache untouched
    std::optional<long long> value;
    try {
        value = agentlink::rpc_playerhp();
    } catch (const std::exception&) {  // no reading is the answer; the link reports its own failures
        value.reset();
    }
    quietly("health", "note the read result", [&] { memsafe::note_result(value.has_value()); });
    {
        std::lock_guard g(s.mu);
        s.cached_hp = value;
        s.cached_t = now;  // the time before the request
    }
    if (value) quietly("health", "tell of the HP read", [&] { agent_hp_seen_hook()(*value); });
    return value;
}

void calibrate(std::optional<long long> nvda_hp, std::optional<long long> at_key) {
    if (!enabled() || !nvda_hp) return;
    const std::optional<long long> mem = raw_read();
    if (!mem) return;
    const long long nvda = *nvda_hp;
    if (nvda <= 0 || *mem <= 0) return;
    const long long slack = slack_for(nvda);
    const double now_cal = clock::monotonic();

    State& s = S();
    bool log_verified = false, log_lost = false, log_doubt = false;
    int disagreements = 0;
    {
        std::lock_guard g(s.mu);
        const std::optional<long long> was = s.prev_mem;
        const double was_t = s.prev_mem_t;
        s.prev_mem = mem;
        s.prev_mem_t = now_cal;
        // HP in motion: no comparison while the agent value moves by more than the slack, since the
        // key that asked (or, without its reading, since the previous calibration).
        if (at_key && *at_key > 0 && std::llabs(*mem - *at_key) > slack) return;
        if (was && now_cal - was_t <= STEADY_WINDOW && std::llabs(*mem - *was) > slack) return;
        const bool agrees = std::llabs(*mem - nvda) <= slack;
        if (agrees) {
            s.agreements += 1;
            s.disagreements = 0;
            if (!s.trusted && s.agreements >= AGREE_NEEDED) {
                s.trusted = true;
                log_verified = !s.logged_trust;
                s.logged_trust = true;
            }
        } else {
            s.agreements = 0;
            s.disagreements += 1;
            if (s.disagreements >= DISAGREE_NEEDED) {
                log_lost = s.trusted;
                s.trusted = false;
            } else {
                log_doubt = s.trusted;
            }
        }
        disagreements = s.disagreements;
    }
    if (log_doubt) {
        logger::log("health", fmt::format("memory HP disagreed once with NVDA (mem={} nvda={}) — NOT revoking trust yet "
                                          "({}/{}); a leaked target reply looks exactly like this",
                                          *mem, nvda, disagreements, DISAGREE_NEEDED));
    } else if (log_verified) {
        logger::log("health", fmt::format("memory HP VERIFIED against NVDA ({} agreements, latest mem={} nvda={}) — "
                                          "healing now uses the latency-free reading",
                                          AGREE_NEEDED, *mem, nvda));
    } else if (log_lost) {
        logger::log("health", fmt::format("memory HP disagrees with NVDA (mem={} nvda={}, slack {}) — falling back to "
                                          "speech readings",
                                          *mem, nvda, slack));
    }
}

std::string why_untrusted() {
    State& s = S();
    if (!enabled()) return "memory HP is switched off";
    // Plain reads of two flags, as the caller only wants words for a log line.
    std::lock_guard g(s.mu);
    if (s.trusted) return "";
    if (s.logged_trust) return "memory HP was verified earlier and then revoked (it disagreed with NVDA)";
    return "memory HP is not calibrated yet";
}

bool trusted() {
    if (!enabled()) return false;
    State& s = S();
    {
        std::lock_guard g(s.mu);
        if (s.trusted) return true;
        if (s.disagreements != 0) return false;
    }
    const auto v = raw_read();
    return v && *v > 0;
}

CORVEL_HOOK(agent_hp_seen_hook, void(long long), [](long long) {})

CORVEL_HOOK(hp_read_hook, std::optional<long long>(), []() -> std::optional<long long> {
    if (!trusted()) return std::nullopt;
    return raw_read();
})

std::optional<long long> read() { return hp_read_hook()(); }

std::optional<long long> read_within(double max_age) {
    if (hp_read_hook().is_installed()) return hp_read_hook()();  // a test's memory HP stands for every read
    if (!enabled()) return std::nullopt;
    State& s = S();
    bool earned;
    {
        std::lock_guard g(s.mu);
        earned = s.trusted;
        if (!earned && s.disagreements != 0) return std::nullopt;
    }
    // One request: trust that is only presumed believes a positive value, as trusted() does.
    std::optional<long long> v = raw_read(max_age);
    if (!earned && !(v && *v > 0)) return std::nullopt;
    return v;
}

namespace detail {
Snapshot snapshot() {
    State& s = S();
    std::lock_guard g(s.mu);
    return {s.cached_hp, s.cached_t, s.agreements, s.disagreements, s.trusted, s.logged_trust, s.prev_mem, s.prev_mem_t};
}
}  // namespace detail

CORVEL_STATE_RESETS("gamehp", nullptr, reset)

}  // namespace corvel::gamehp
