// Recorder state, walkable learning, learned map exits and the live walls.
#include <climits>
#include <exception>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "navigation/live_walls.h"
#include "navigation/wall_list.h"
#include "shared_state/position.h"
#include "wall_recorder/recorder_internal.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::wall_recorder {

namespace internal {

State& state() {
    static State& s = *new State();  // the exit routine and daemon threads may use it while the process ends
    return s;
}

std::optional<std::string> pinned() {
    State& s = state();
    std::lock_guard g(s.region_mu);
    return s.region;
}

void set_pinned(std::optional<std::string> region) {
    State& s = state();
    std::lock_guard g(s.region_mu);
    s.region = std::move(region);
}

void mark_dirty(const std::string& key) {
    State& s = state();
    s.dirty[key] = true;
    ++s.changes[key];
}

std::vector<TilePos> confident_tiles(const RegionRecord& rec, long long promote) {
    std::vector<TilePos> out;
    for (const auto& [tile, count] : rec.blocked)
        if (count >= promote && !rec.walkable.count(tile) && !rec.exits.count(tile)) out.push_back(tile);
    return out;
}

void apply_live_locked(const std::string& key) {
    const long long promote = detail::tunables().promote;
    State& s = state();
    auto it = s.store.find(key);
    if (it == s.store.end()) return;
    try {
        navigation::lay_live_walls(navigation::merge_rects(confident_tiles(it->second, promote)));
    } catch (const std::exception&) {  // laying live walls is silent best effort; the next load applies again
    }
}

const FrozenTiles& empty_tiles() {
    static const FrozenTiles& e = *new FrozenTiles(std::make_shared<const TileSet>());
    return e;
}

std::string error_text() {
    ErrorDescription d = describe_current();
    return d.message.empty() ? d.kind : d.kind + ": " + d.message;
}

}  // namespace internal

using internal::state;

namespace {

bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// Python's int() of one token of the deny setting: a whole number, nothing else.
std::optional<int> whole_number(std::string_view token) {
    auto v = text::parse_int(token);
    if (!v || !fits_int(*v)) return std::nullopt;
    return static_cast<int>(*v);
}

// "a-b" (either order) or "n"; more than one "-" or a negative number does not parse.
std::optional<std::pair<int, int>> deny_range(std::string_view token) {
    auto parts = text::split(token, "-");
    if (parts.size() == 1) {
        auto n = whole_number(parts[0]);
        if (!n) return std::nullopt;
        return std::pair{*n, *n};
    }
    if (parts.size() != 2) return std::nullopt;
    auto a = whole_number(parts[0]), b = whole_number(parts[1]);
    if (!a || !b) return std::nullopt;
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
}

}  // namespace

// ---- The module's own operations -----------------------------------------------------------------

namespace detail {

Tunables tunables() {
    Tunables t;
    t.promote = config::get_int("wall_recorder_promote", 2);
    t.flush_secs = config::get_int("wall_recorder_flush_secs", 30);
    t.compile_secs = config::get_int("wall_recorder_compile_secs", 120);
    t.exit_dilate = config::get_int("wall_recorder_exit_dilate", 1);
    t.walk_clear_radius = config::get_int("wall_recorder_walk_clear_radius", 0);
    return t;
}

RegionRecord blank() { return RegionRecord{}; }

std::string canon(const std::string& region) {
    if (region.empty()) return region;
    try {
        if (auto file = navigation::wall_alias_for(region)) return *file;
    } catch (const std::exception&) {  // no alias to be had means the name is its own key; the recorder never logs here
    }
    return region;
}

std::optional<std::string> canon(const std::optional<std::string>& region) {
    if (!region) return region;
    return canon(*region);
}

std::vector<TileRect> exit_deny_rects() {
    const std::string value = text::strip(config::get("wall_recorder_exit_deny").value_or(""));
    std::vector<TileRect> out;
    if (value.empty()) return out;
    for (const std::string& raw : text::split(value, ";")) {
        const std::string part = text::strip(raw);
        if (part.empty()) continue;
        auto tokens = text::split_ws(part);
        if (tokens.size() != 2) continue;
        auto xr = deny_range(tokens[0]), yr = deny_range(tokens[1]);
        if (!xr || !yr) continue;
        out.push_back({xr->first, xr->second, yr->first, yr->second});
    }
    return out;
}

void apply_live(const std::string& region) {
    std::lock_guard g(state().rec);
    internal::apply_live_locked(region);
}

void reapply_after_load(const std::string& filename) {
    auto& s = state();
    if (!s.enabled.load() || !s.live.load()) return;
    auto reg = internal::pinned();
    if (!reg || text::lower(filename) != text::lower(*reg)) return;
    std::lock_guard g(s.rec);
    if (auto now_pinned = internal::pinned()) internal::apply_live_locked(*now_pinned);
}

bool on_pinned_region() {
    try {
        auto reg = internal::pinned();
        if (!reg) return false;
        return text::lower(shared_state::current_map()) == text::lower(*reg);
    } catch (const std::exception&) {  // an unknown current map is "not on the region": the sample is dropped
        return false;
    }
}

bool enabled() { return state().enabled.load(); }
bool live() { return state().live.load(); }
std::optional<std::string> region() { return internal::pinned(); }
bool exit_registered() { return state().exit_registered.load(); }
void set_exit_registered() { state().exit_registered.store(true); }

Transition last_transition() {
    std::lock_guard g(state().rec);
    return state().last_transition;
}

std::unordered_map<std::string, RegionRecord> store() {
    std::lock_guard g(state().rec);
    return state().store;
}

std::unordered_map<std::string, bool> dirty() {
    std::lock_guard g(state().rec);
    return state().dirty;
}

void reset_for_tests() {
    auto& s = state();
    std::lock_guard w(s.write_mu);
    {
        std::lock_guard g(s.rec);
        s.enabled = false;
        s.live = true;
        internal::set_pinned(std::nullopt);
        s.store.clear();
        s.dirty.clear();
        s.changes.clear();
        s.damaged.clear();
        s.last_transition = {};
    }
    {
        std::lock_guard g(s.failing_mu);
        s.failing.clear();
    }
    s.last_flush = 0.0;
    {
        std::lock_guard g(s.cadence_mu);
        s.last_compile.clear();
    }
    {
        std::lock_guard g(s.avoid_mu);
        s.declared_avoid.clear();
        s.declared_avoid_cache.clear();
        s.portal_cache.clear();
    }
}

}  // namespace detail

// ---- Recording ---------------------------------------------------------------------------------

void enable_wall_recording(const std::optional<std::string>& region, bool live) {
    auto& s = state();
    std::lock_guard g(s.rec);
    s.enabled = true;
    s.live = live;
    std::optional<std::string> key;
    if (region && !region->empty()) {
        key = detail::canon(*region);
    } else {
        try {
            std::string current = shared_state::current_map();
            if (!current.empty()) key = detail::canon(current);
        } catch (const std::exception&) {  // an unreadable map means "enabled, not pinned yet", as designed
            key.reset();
        }
    }
    internal::set_pinned(key);
    if (key && !key->empty()) {
        internal::load_locked(*key);
        if (live) internal::apply_live_locked(*key);
    }
    // The exit routine (every dirty region) is registered once, when the package is imported.
}

void disable_wall_recording() {
    auto reg = internal::pinned();
    if (reg && !reg->empty()) {
        try {
            compile_and_save(*reg);
        } catch (const std::exception&) {
            quiet_error_here("wall_recorder", "save on disable");
        }
    }
    std::lock_guard g(state().rec);
    state().enabled = false;
}

void record_walkable(int x, int y) {
    auto& s = state();
    if (!s.enabled.load()) return;
    if (!detail::on_pinned_region()) return;
    const long long radius = detail::tunables().walk_clear_radius;
    std::lock_guard g(s.rec);
    auto reg = internal::pinned();
    if (!reg) return;
    RegionRecord& st = s.store[*reg];
    const TilePos t{x, y};
    st.walkable.insert(t);
    st.blocked.erase(t);
    internal::mark_dirty(*reg);
    const bool live = s.live.load();
    // The tile and the cleared tiles of its radius leave the wall model as one batch: one published
    // change for the whole step, not one per tile.
    std::vector<TilePos> clear;
    if (live) clear.push_back(t);
    // Only the row and the column through the tile, not the square around it.
    for (long long d = 1; d <= radius; ++d) {
        const long long around[4][2] = {{x + d, y}, {x - d, y}, {x, y + d}, {x, y - d}};
        for (const auto& c : around) {
            if (!fits_int(c[0]) || !fits_int(c[1])) continue;
            const TilePos n{static_cast<int>(c[0]), static_cast<int>(c[1])};
            if (st.exits.count(n)) continue;
            if (st.blocked.erase(n) && live) clear.push_back(n);
        }
    }
    if (!clear.empty()) navigation::clear_live_walls(clear);
}

void record_blocked(int, int) {}

void note_map_change(const std::optional<std::string>& old_map, const std::optional<std::string>& new_map,
                     const std::optional<TilePos>& exit_tile) {
    auto& s = state();
    if (!s.enabled.load()) return;
    const std::optional<std::string> old_key = detail::canon(old_map);
    const std::optional<std::string> new_key = detail::canon(new_map);
    std::optional<TilePos> exit = exit_tile;
    if (exit) {
        for (const TileRect& r : detail::exit_deny_rects()) {
            if (r.contains(exit->x, exit->y)) {
                // A map change inside a hazard is a death or a teleport, not a walkable edge.
                exit.reset();
                break;
            }
        }
    }
    const long long d = detail::tunables().exit_dilate;

    std::lock_guard g(s.rec);
    const double now = clock::monotonic();
    const detail::Transition& last = s.last_transition;
    const bool duplicate = last.old_key == old_key && last.new_key == new_key && now - last.time < 2.0;
    s.last_transition = {old_key, new_key, now};

    const auto reg = internal::pinned();
    if (exit && old_key && !old_key->empty() && (!reg || text::lower(*old_key) == text::lower(*reg))) {
        RegionRecord& st = s.store[*old_key];
        for (long long ax = exit->x - d; ax <= exit->x + d; ++ax) {
            if (!fits_int(ax)) continue;
            for (long long ay = exit->y - d; ay <= exit->y + d; ++ay) {
                if (!fits_int(ay)) continue;
                const TilePos t{static_cast<int>(ax), static_cast<int>(ay)};
                st.exits.insert(t);
                st.blocked.erase(t);
            }
        }
        internal::mark_dirty(*old_key);
    }
    if (duplicate) return;
    if (!reg && new_key && !new_key->empty()) {
        internal::set_pinned(new_key);
        internal::load_locked(*new_key);
        if (s.live.load()) internal::apply_live_locked(*new_key);
    }
}

CORVEL_STATE_RESETS("wall_recorder", nullptr, detail::reset_for_tests)

}  // namespace corvel::wall_recorder
