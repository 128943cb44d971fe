#include "gamepos/gamepos.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"
#include "shared_state/position.h"

namespace corvel::gamepos {

namespace {

struct WorldSample {
    double t = 0.0;  // monotonic time before the request
    long long wx = 0;
    long long wy = 0;
};

struct State {
    std::mutex mu;  // map, valid, diverged_since, scale; never held during a request or the pause
    std::optional<std::string> map;
    bool valid = false;
    std::optional<double> diverged_since;
    double scale = DEFAULT_SCALE;

    // Replaced whole, outside the lock: a reader sees the old or the new record.
    std::atomic<std::shared_ptr<const WorldSample>> last_world;

    std::atomic<bool> enabled{true};
};

State& S() {
    static State& s = *new State;
    return s;
}

// {mx} and {my} of the log lines: no decimals.
std::string whole(double v) { return fmt::format("{}", text::round_to_int(v)); }

}  // namespace

bool enabled() { return S().enabled.load(); }
void set_enabled(bool on) { S().enabled.store(on); }

bool is_safe_context() {
    if (!enabled()) return false;
    try {
        if (!agentlink::is_attached()) return false;
        return !text::strip(shared_state::current_map()).empty();
    } catch (const std::exception&) {  // a context that cannot be judged is not safe: the answer, not a fault
        return false;
    }
}

bool available() {
    if (!is_safe_context()) return false;
    State& s = S();
    std::lock_guard g(s.mu);
    return s.valid;
}

namespace {

void reset_now() {
    State& s = S();
    std::lock_guard g(s.mu);
    s.map.reset();
    s.valid = false;
    s.diverged_since.reset();
    s.last_world.store(nullptr);
}

}  // namespace

CORVEL_HOOK(reset_hook, void(), [] { reset_now(); })

void reset() { reset_hook()(); }

std::optional<WorldPos> world() {
    if (!is_safe_context()) return std::nullopt;
    State& s = S();
    const double now = clock::monotonic();
    if (auto last = s.last_world.load(); last && now - last->t < READ_TTL) return WorldPos{last->wx, last->wy};
    std::optional<WorldPos> w;
    try {
        w = agentlink::rpc_playerpos();
    } catch (const std::exception&) {  // no reading is the answer; the link reports its own failures
        w.reset();
    }
    if (!w || w->wx <= 0 || w->wy <= 0) return std::nullopt;  // the cache stays as it was
    s.last_world.store(std::make_shared<const WorldSample>(WorldSample{now, w->wx, w->wy}));
    return w;
}

namespace {

void calibrate_now(std::optional<long long> nvda_x, std::optional<long long> nvda_y,
                   const std::optional<std::string>& map_name) {
    if (!is_safe_context() || !nvda_x || !nvda_y || *nvda_x <= 0 || *nvda_y <= 0) return;
    const auto w = world();
    if (!w) return;
    State& s = S();
    s.last_world.store(nullptr);
    clock::sleep(CALIBRATE_PAUSE);
    const auto w2 = world();
    // A spoken position describes where the character was a moment ago: compare only when it stands still.
    if (!w2 || std::llabs(w2->wx - w->wx) > STILL_TOLERANCE || std::llabs(w2->wy - w->wy) > STILL_TOLERANCE) return;

    std::lock_guard g(s.mu);
    if (map_name != s.map) {
        s.map = map_name;
        s.valid = false;
        s.diverged_since.reset();
    }
    const double mx = static_cast<double>(w->wx) / s.scale;
    const double my = static_cast<double>(w->wy) / s.scale;
    const bool agrees = std::fabs(mx - static_cast<double>(*nvda_x)) <= MAX_DIVERGE &&
                        std::fabs(my - static_cast<double>(*nvda_y)) <= MAX_DIVERGE;
    const std::string map_text = map_name.value_or("None");
    if (agrees) {
        if (!s.valid)
            logger::log("gamepos", fmt::format("memory position agrees with the game (mem {},{} vs said {},{}) — "
                                               "reading position from memory on {}",
                                               whole(mx), whole(my), *nvda_x, *nvda_y, map_text));
        s.valid = true;
        s.diverged_since.reset();
        return;
    }
    const double now = clock::monotonic();
    if (!s.diverged_since) {
        s.diverged_since = now;
        return;
    }
    if (now - *s.diverged_since > DIVERGE_GRACE) {
        if (s.valid)
            logger::log("gamepos", fmt::format("memory position disagrees with the game (mem {},{} vs said {},{}) — "
                                               "going back to asking the game",
                                               whole(mx), whole(my), *nvda_x, *nvda_y));
        s.valid = false;
    }
}

std::optional<TilePos> read_now(const std::optional<std::string>& map_name) {
    if (!is_safe_context()) return std::nullopt;
    State& s = S();
    double scale = DEFAULT_SCALE;
    {
        std::lock_guard g(s.mu);
        if (!s.valid) return std::nullopt;
        if (map_name && s.map && *map_name != *s.map) return std::nullopt;
        scale = s.scale;
    }
    const auto w = world();
    if (!w) return std::nullopt;
    const long long tx = text::round_to_int(static_cast<double>(w->wx) / scale);
    const long long ty = text::round_to_int(static_cast<double>(w->wy) / scale);
    if (tx <= 0 || ty <= 0) return std::nullopt;
    return TilePos{static_cast<int>(tx), static_cast<int>(ty)};
}

}  // namespace

CORVEL_HOOK(calibrate_hook, void(std::optional<long long>, std::optional<long long>, const std::optional<std::string>&),
            [](std::optional<long long> x, std::optional<long long> y, const std::optional<std::string>& map_name) {
                calibrate_now(x, y, map_name);
            })

void calibrate(std::optional<long long> nvda_x, std::optional<long long> nvda_y,
               const std::optional<std::string>& map_name) {
    calibrate_hook()(nvda_x, nvda_y, map_name);
}

CORVEL_HOOK(tile_read_hook, std::optional<TilePos>(const std::optional<std::string>&),
            [](const std::optional<std::string>& map_name) { return read_now(map_name); })

std::optional<TilePos> read(const std::optional<std::string>& map_name) { return tile_read_hook()(map_name); }

namespace detail {
Snapshot snapshot() {
    State& s = S();
    std::lock_guard g(s.mu);
    return {s.map, s.valid, s.diverged_since, s.scale};
}
}  // namespace detail

CORVEL_STATE_RESETS("gamepos", nullptr, reset)

}  // namespace corvel::gamepos
