// The state readers: one request each, the reply turned into the shared types; nothing on any failure.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "agentlink/agentlink.h"
#include "base/state_resets.h"
#include "wire/wire.h"
#include "base/clock.h"

namespace corvel::agentlink {

namespace {

struct ReaderState {
    std::atomic<bool> last_mobsnap_busy{false};
    std::mutex mapid_mu;  // the cache is one (time, number) pair, replaced whole
    double mapid_time = 0.0;
    std::optional<long long> mapid;
    // Moves at every emptying of the cache: a reply to a request sent before it (the map the character
    // has just left) is no answer to keep.
    std::uint64_t mapid_clears = 0;
};

ReaderState& R() {
    static ReaderState& r = *new ReaderState;
    return r;
}

// A reply parser that cannot raise into the reader's caller.
template <class Parse>
auto parsed(const std::optional<std::string>& reply, Parse parse) -> decltype(parse(std::string_view{})) {
    if (!reply) return std::nullopt;
    try {
        return parse(*reply);
    } catch (const std::exception&) {
        return std::nullopt;  // a reply that does not parse is no answer, as the agent's own refusals are
    }
}

}  // namespace

bool last_mobsnap_busy() { return R().last_mobsnap_busy.load(); }

CORVEL_HOOK(clear_mapid_cache_hook, void(), [] {
    ReaderState& r = R();
    std::lock_guard g(r.mapid_mu);
    r.mapid_time = 0.0;
    r.mapid.reset();
    ++r.mapid_clears;
})

void clear_mapid_cache() { clear_mapid_cache_hook()(); }

CORVEL_HOOK(mobsnap_reply_hook, std::optional<std::string>(), [] { return call("mobsnap", {}, 5.0); })

std::optional<EntitySnapshot> rpc_mobsnap() {
    auto s = mobsnap_reply_hook()();
    const bool busy = s && *s == "BUSY";
    R().last_mobsnap_busy.store(busy);
    if (busy) {
        log_every("agent",
                  "entity snapshot skipped: the game was rewriting its entity list mid-read (kill, loot or map load) "
                  "\u2014 retrying on the next tick",
                  "agent.snap_busy", 60.0);
        return std::nullopt;
    }
    return parsed(s, wire::parse_snapshot);
}

std::optional<CharacterId> rpc_whoami() {
    auto s = call("whoami", {}, 4.0);
    return parsed(s, wire::parse_whoami);
}

CORVEL_HOOK(rpc_playerpos_hook, std::optional<WorldPos>(),
            [] { return parsed(call("playerpos", {}, 3.0), wire::parse_playerpos); })

std::optional<WorldPos> rpc_playerpos() { return rpc_playerpos_hook()(); }

namespace {

std::optional<long long> mapid_now(double max_age) {
    ReaderState& r = R();
    const double now = clock::monotonic();
    std::uint64_t clears = 0;
    auto cached = [&](double age_limit) -> std::optional<long long> {
        std::lock_guard g(r.mapid_mu);
        clears = r.mapid_clears;
        if (r.mapid && now - r.mapid_time <= age_limit) return r.mapid;
        return std::nullopt;
    };
    if (auto v = cached(max_age)) return v;
    auto s = call("dumpobj", {"n"}, 6.0);
    std::optional<long long> number = parsed(s, wire::parse_mapid);
    if (!number) return cached(10.0);
    std::lock_guard g(r.mapid_mu);
    if (r.mapid_clears != clears) return number;  // the map changed while the game was asked
    r.mapid_time = now;
    r.mapid = number;
    return number;
}

}  // namespace

CORVEL_HOOK(rpc_mapid_hook, std::optional<long long>(double), [](double max_age) { return mapid_now(max_age); })

std::optional<long long> rpc_mapid(double max_age) { return rpc_mapid_hook()(max_age); }

CORVEL_HOOK(rpc_playerhp_hook, std::optional<long long>(),
            [] { return parsed(call("playerhp", {}, 3.0), wire::parse_playerhp); })

std::optional<long long> rpc_playerhp() { return rpc_playerhp_hook()(); }

namespace {
// The map number cached and the last snapshot's "busy": a fresh process has asked for neither.
void reset_readers() {
    ReaderState& r = R();
    r.last_mobsnap_busy.store(false);
    std::lock_guard g(r.mapid_mu);
    r.mapid_time = 0.0;
    r.mapid.reset();
    ++r.mapid_clears;  // a reply still under way belongs to the time before
}
}  // namespace

CORVEL_STATE_RESETS("agentlink", reset_readers, nullptr)

}  // namespace corvel::agentlink
