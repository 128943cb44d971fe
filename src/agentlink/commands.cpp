// The agent commands that wrap one request each, and the two key-delivery settings they send.
#include <mutex>

#include "agentlink/agentlink.h"
#include "base/state_resets.h"

namespace corvel::agentlink {

namespace {

struct KeySettings {
    std::mutex mu;
    std::string strategy = "dispatch";
    bool force_focus = true;
};

KeySettings& keys() {
    static KeySettings& k = *new KeySettings;
    return k;
}

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

void set_key_strategy(std::string strategy, bool force_focus) {
    KeySettings& k = keys();
    std::lock_guard g(k.mu);
    k.strategy = std::move(strategy);
    k.force_focus = force_focus;
}

std::string key_strategy() {
    KeySettings& k = keys();
    std::lock_guard g(k.mu);
    return k.strategy;
}

bool force_focus() {
    KeySettings& k = keys();
    std::lock_guard g(k.mu);
    return k.force_focus;
}

bool rpc_sendkey(long long vk_code, bool is_down) {
    std::string strategy;
    bool ff;
    {
        KeySettings& k = keys();
        std::lock_guard g(k.mu);
        strategy = k.strategy;
        ff = k.force_focus;
    }
    return call("sendkey", {vk_code, flag(is_down), std::move(strategy), flag(ff)}, 3.0).has_value();
}

bool rpc_sendtext(std::string_view text) {
    auto r = call("sendtext", {text, flag(force_focus())}, 5.0);
    if (!r || r->empty()) return false;
    for (std::string_view refusal : {"ERR", "NOWIN", "NOFOCUS"})
        if (r->starts_with(refusal)) return false;
    return true;
}

std::optional<std::string> rpc_activate() { return call("activate", {}, 3.0); }
std::optional<std::string> speech_stats() { return call("speechstats", {}, 4.0); }
std::optional<std::string> speech_rescan() { return call("speechrescan", {}, 20.0); }
std::optional<std::string> discover() { return call("discover", {}, 30.0); }
CORVEL_HOOK(collmap_hook, std::optional<std::string>(double), [](double timeout) { return call("collmap", {}, timeout); })

std::optional<std::string> collmap(double timeout) { return collmap_hook()(timeout); }
std::optional<std::string> ping() { return call("ping", {}, 2.0); }

// The script's key settings outlive a run (a script sets them before its start); a fresh process
// sends by dispatch with the focus forced.
CORVEL_STATE_RESETS("agentlink", nullptr, [] { set_key_strategy("dispatch", true); })

}  // namespace corvel::agentlink
