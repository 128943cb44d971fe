// What the three read-silence detectors share: the game's newest sign of life, whether this computer
// reaches the internet, and the one discriminator between a frozen game and a network outage with
// its shared outage clock, so an outage is held instead of restarted whichever detector sees it.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/console.h"
#include "base/state_resets.h"
#include "combat/flags.h"
#include "config/config.h"
#include "earcons/earcons.h"
#include "health/health.h"
#include "logger/logger.h"
#include "navigation/liveness.h"
#include "navigation/position.h"
#include "net/socket.h"
#include "process/process.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

using log_lines::whole;
using log_lines::log_line;

// Three public DNS resolvers, unless CORVEL_TEST_NET_PROBES names others: a test machine points the
// probe at a listener of its own, so no test reaches past this computer.
std::vector<std::pair<std::string, int>> initial_net_probes() {
    if (auto named = net_probes_from_text(std::getenv("CORVEL_TEST_NET_PROBES"))) return *named;
    return {{"1.1.1.1", 53}, {"8.8.8.8", 53}, {"9.9.9.9", 53}};
}

struct NetCache {
    std::mutex m;  // leaf: held to read or claim the cache and store a verdict, never across a probe
    double checked_at = 0.0;
    bool verdict = true;
    std::vector<std::pair<std::string, int>> probes = initial_net_probes();
};

NetCache& net_cache() {
    static NetCache& c = *new NetCache;
    return c;
}

struct OutageClock {
    std::mutex m;  // leaf: each check-and-set is one locked step; never held across a call out
    std::map<std::string, double> values;  // net_since, net_exhausted (1.0), net_log_t, ...
};

OutageClock& outage() {
    static OutageClock& o = *new OutageClock;
    return o;
}

// Each source stands alone: one that cannot be read is skipped.
template <class Read>
void take_newest(double& newest, Read&& read) {
    try {
        const double t = read();
        if (t > newest) newest = t;
    } catch (const std::exception&) {
        // a source that fails is skipped
    }
}

}  // namespace

std::optional<double> game_signals_age() {
    double newest = 0.0;
    take_newest(newest, [] { return navigation::server_suspect() ? 0.0 : navigation::pos_live_time(); });
    take_newest(newest, [] { return combat::last_kill_time(); });
    take_newest(newest, [] { return health::hp_live_time(); });
    if (newest <= 0.0) return std::nullopt;
    return clock::monotonic() - newest;
}

std::optional<std::vector<std::pair<std::string, int>>> net_probes_from_text(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::vector<std::pair<std::string, int>> targets;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        const auto colon = item.rfind(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        int port = 0;
        const std::string_view digits = item.substr(colon + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc{} || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
        targets.emplace_back(std::string(item.substr(0, colon)), port);
    }
    if (targets.empty()) return std::nullopt;
    return targets;
}

std::vector<std::pair<std::string, int>> net_probes() {
    std::lock_guard g(net_cache().m);
    return net_cache().probes;
}

void set_net_probes(std::vector<std::pair<std::string, int>> targets) {
    std::lock_guard g(net_cache().m);
    net_cache().probes = std::move(targets);
}

void reset_net_cache() {
    std::lock_guard g(net_cache().m);
    net_cache().checked_at = 0.0;
    net_cache().verdict = true;
}

CORVEL_HOOK(host_internet_up_hook, bool(double), [](double max_age) {
    const double now = clock::monotonic();
    std::vector<std::pair<std::string, int>> targets;
    {
        NetCache& c = net_cache();
        std::lock_guard g(c.m);
        if (now - c.checked_at < max_age) return c.verdict;
        c.checked_at = now;  // claimed: callers meanwhile get the previous verdict
        targets = c.probes;
    }
    bool up = false;
    for (const auto& [host, port] : targets) {
        try {
            if (auto s = net::TcpSocket::connect(host, port, NET_PROBE_TIMEOUT)) {
                s->shutdown();
                up = true;
                break;
            }
            // refused, unreachable or timed out: the next target
        } catch (const std::exception&) {
            up = true;  // a probe that cannot run never reads as this computer being offline
            break;
        }
    }
    std::lock_guard g(net_cache().m);
    net_cache().verdict = up;
    return up;
})

bool net_due(const std::string& key, double now, double every) {
    OutageClock& o = outage();
    std::lock_guard g(o.m);
    auto it = o.values.find(key);
    const double last = it == o.values.end() ? 0.0 : it->second;
    if (now - last <= every) return false;
    o.values[key] = now;
    return true;
}

bool read_silence_is_network(SilenceWatchState& /*state*/, long long tag_age) {
    std::optional<bool> hung;
    try {
        hung = window::is_game_hung();
    } catch (const std::exception&) {
        return false;
    }
    if (!hung || *hung) return false;  // hung is a freeze; unknown is the caller's restart path
    const double now = clock::monotonic();
    double since = 0.0;
    {
        OutageClock& o = outage();
        std::lock_guard g(o.m);
        if (o.values.count("net_exhausted") && o.values["net_exhausted"] != 0.0) return false;
        since = o.values.count("net_since") ? o.values["net_since"] : 0.0;
        if (since <= 0.0) {
            o.values["net_since"] = now;
            since = now;
        }
    }
    const double held = now - since;
    double hold_max = 240.0;
    try {
        hold_max = config::get_float("network_hold_max_sec", 240.0);
    } catch (const std::exception&) {
        hold_max = 240.0;
    }

    if (hold_max > 0.0 && held > hold_max) {
        if (!host_internet_up()) {
            if (net_due("net_offline_log_t", now, NET_OFFLINE_LOG_EVERY))
                log_line("reads silent " + whole(held / 60.0) +
                                " min and THIS COMPUTER has no internet \u2014 restarting the game cannot help, so the "
                                "client stays up and farming waits for the connection",
                            {.also_speak = true,
                             .speak_text = "The computer has lost its internet connection. The bot is waiting for it "
                                           "to come back."});
            return true;
        }
        log_line("reads silent " + whole(held) + "s with a responsive window \u2014 past the " + whole(hold_max) +
                    "s hold limit, so restarting anyway (long outage or a stuck-but-responsive game; a relaunch fixes "
                    "both)");
        {
            std::lock_guard g(outage().m);
            outage().values["net_exhausted"] = 1.0;
        }
        return false;
    }

    if (net_due("net_log_t", now, NET_LOG_EVERY)) {
        const std::string line = "reads silent" + (tag_age != 0 ? " " + std::to_string(tag_age) + "s" : std::string()) +
                                 " but the game window is RESPONSIVE (not hung) \u2014 network/server outage, NOT a "
                                 "freeze; waiting for reconnect (" +
                                 whole(held) + "s so far) instead of restarting";
        try {
            logger::log("process", line);
        } catch (const std::exception&) {
            try {
                console::print("[process] network outage \u2014 waiting (" + whole(held) + "s)");
            } catch (const std::exception&) {
                // nowhere left to write the waiting line
            }
        }
    }
    if (held > NET_ALARM_EVERY && net_due("net_alarm_t", now, NET_ALARM_EVERY)) {
        try {
            earcons::alarm_beep_hook()();
            const std::string minutes = whole(held / 60.0);
            logger::log("process",
                        "network outage " + minutes +
                            " min and counting \u2014 the game can't reach the server; farming is paused until it "
                            "reconnects.",
                        {.also_speak = true,
                         .speak_text = "Warning. The game has been disconnected for " + minutes +
                                       " minutes. Farming is paused."});
        } catch (const std::exception&) {
            // the hold stands without its alarm
        }
    }
    return true;
}

void clear_network_hold(SilenceWatchState& state, bool reset_login_tries) {
    {
        std::lock_guard g(outage().m);
        outage().values.clear();
    }
    if (reset_login_tries) state.login_tries.reset();
}

std::vector<std::pair<std::string, double>> net_state() {
    std::lock_guard g(outage().m);
    return {outage().values.begin(), outage().values.end()};
}

CORVEL_STATE_RESETS("process", nullptr, reset_net_cache)

}  // namespace corvel::process
