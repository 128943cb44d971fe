// The sighting observer: a passive sweep of a snapshot mob vision has just fetched, at most one every
// OBSERVE_GAP seconds. It runs under the snapshot cache's fill lock, so it stays cheap and never reads
// the cache itself.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/errors.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "combat/hooks.h"
#include "config/config.h"
#include "logger/logger.h"
#include "npc_atlas/keyword_match.h"
#include "npc_atlas/store_internal.h"
#include "patrol/vision_hooks.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_scale.h"
#include "shared_state/position.h"
#include "travel/travel.h"

namespace corvel::npc_atlas {

namespace {

std::atomic<double> g_last_observe{0.0};

bool attackable(const wire::OtherEntity& e) {
    try {
        return patrol::is_attackable_monster(e);
    } catch (const std::exception&) {
        return false;  // a test that cannot answer keeps the entity
    }
}

std::optional<long long> map_id_now() {
    try {
        return travel::current_map_id();
    } catch (const std::exception&) {
        return std::nullopt;  // recorded as null
    }
}

std::string updated_now() {
    const clock::LocalTime t = clock::local_now();
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

detail::ojson times_seen_after(const detail::ojson* rec) {
    if (!rec || rec->empty() || rec->is_null()) return 1;
    auto it = rec->find("times_seen");
    if (it == rec->end() || it->is_null()) return 1;  // null: a number the file could not hold
    // Saturates: a count at the 64-bit maximum stays there instead of wrapping negative.
    if (it->is_number_unsigned()) {
        const auto n = it->get<unsigned long long>();
        return n >= static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<long long>(n) + 1;
    }
    if (it->is_number_integer()) {
        const auto n = it->get<long long>();
        return n == INT64_MAX ? n : n + 1;
    }
    if (it->is_number_float()) return it->get<double>() + 1.0;
    throw TypeError("times_seen is not a number");
}

std::string keyword_source() {
    const std::string raw = text::strip(config::get("npc_atlas_keywords").value_or(""));
    const std::string source = raw.empty() ? std::string(DEFAULT_KEYWORDS) : raw;
    std::string joined;
    std::size_t start = 0;
    while (start <= source.size()) {
        std::size_t bar = source.find('|', start);
        if (bar == std::string::npos) bar = source.size();
        const std::string part = text::strip(std::string_view(source).substr(start, bar - start));
        if (!part.empty()) joined += (joined.empty() ? "" : "|") + part;
        start = bar + 1;
    }
    return joined;
}

std::shared_ptr<const detail::KeywordMatch> keyword_match() {
    // Compiling is the dear part: the setting is read at every sweep, but the words are split and
    // compiled again only when it changes.
    struct Last {
        std::mutex mu;
        std::optional<std::string> raw;
        std::string joined;
        std::shared_ptr<const detail::KeywordMatch> match;
    };
    static Last& last = *new Last;
    const std::optional<std::string> raw = config::get("npc_atlas_keywords");
    std::lock_guard g(last.mu);
    if (last.match && last.raw == raw) return last.match;
    std::string joined = keyword_source();
    if (!last.match || last.joined != joined) last.match = std::make_shared<const detail::KeywordMatch>(joined);
    last.raw = raw;
    last.joined = std::move(joined);
    return last.match;
}

// Lower case: the ASCII letters in place when that is all there is to fold, else str.lower().
std::string lower_name(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return text::lower(s);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The part of a sweep that may fail: any error ends it where it stands.
void sweep(const wire::EntitySnapshot& snap) {
    const double px = static_cast<double>(snap.self.wx), py = static_cast<double>(snap.self.wy);
    const auto& pos = shared_state::position();
    const int pi = pos.x.load(), pj = pos.y.load();
    if (pi <= 0 || pj <= 0 || px <= 0 || py <= 0) return;
    const double scale = patrol::hunt_scale_est();
    const std::string map_name = text::strip(shared_state::current_map());
    if (map_name.empty()) return;
    const auto kw = keyword_match();
    const std::string map_canon = canon(map_name);
    const std::string mkey = text::lower(map_canon);
    bool changed = false;
    detail::Store& s = detail::store();
    std::map<std::string, detail::Pending, std::less<>>* seen = nullptr;  // this map's sightings
    detail::ojson* records = nullptr;                                     // this map's NPC records
    const double rim = MAX_TILES * scale;
    const double near2 = rim * rim * (1.0 - 1e-9), far2 = rim * rim * (1.0 + 1e-9);
    std::string storage;
    for (const wire::OtherEntity& e : snap.others) {
        // The three tests only filter, so the cheapest goes first.
        const double dx = static_cast<double>(e.wx) - px, dy = static_cast<double>(e.wy) - py;
        const double d2 = dx * dx + dy * dy;
        if (d2 > far2 || (d2 > near2 && std::sqrt(d2) / scale > MAX_TILES)) continue;  // the root only near the rim
        if (kw->strip_blind() && !kw->found(e.name)) continue;  // most names: no copy, no strip
        const std::string_view nm_view = detail::strip_name(e.name, storage);
        if (nm_view.empty() || (!kw->strip_blind() && !kw->found(nm_view))) continue;
        if (attackable(e)) continue;
        const std::string nm(nm_view);
        const auto tx = static_cast<long long>(text::round_half_even(pi + dx / scale));
        const auto ty = static_cast<long long>(text::round_half_even(pj + dy / scale));
        const std::string nkey = lower_name(nm);
        {
            std::lock_guard g(s.mu);
            if (!seen) seen = &s.pending[mkey];
            auto found = seen->find(nkey);
            if (found == seen->end()) found = seen->emplace(nkey, detail::Pending{}).first;
            auto& slot = found->second;
            const bool agrees = slot.count > 0 && std::max(std::llabs(slot.x - tx), std::llabs(slot.y - ty)) <= AGREE_TILES;
            slot = {tx, ty, agrees ? slot.count + 1 : 1};
            if (slot.count < 2) continue;
            if (!records) {
                detail::ojson& data = detail::load_locked(map_name);  // cached for the process: stays put
                if (!data.is_object()) throw TypeError("the map's document is not an object");
                records = &data["npcs"];  // added when missing; another shape throws below
                if (!records->is_object()) throw TypeError("npcs is not an object");
            }
            auto it = records->find(nkey);
            if (it != records->end() && !it->is_null() && !it->empty()) {
                if (!it->is_object()) throw TypeError("an NPC record is not an object");
                auto x = it->find("x"), y = it->find("y");
                if (x != it->end() && y != it->end() && *x == detail::ojson(tx) && *y == detail::ojson(ty)) continue;
            }
        }
        // The map id may ask the game: read it outside the store's lock (the fill lock still keeps
        // every other sweep out, and only sweeps write the documents).
        const std::optional<long long> mid = map_id_now();
        const std::string updated = updated_now();
        std::lock_guard g(s.mu);
        auto it = records->find(nkey);
        const detail::ojson* old = it != records->end() ? &*it : nullptr;
        detail::ojson rec = detail::ojson::object();
        rec["name"] = nm;
        rec["x"] = tx;
        rec["y"] = ty;
        rec["map"] = map_canon;
        rec["map_id"] = mid ? detail::ojson(*mid) : detail::ojson(nullptr);
        rec["times_seen"] = times_seen_after(old);
        rec["updated"] = updated;
        (*records)[nkey] = std::move(rec);  // a rewritten record keeps its place
        changed = true;
    }
    if (!changed) return;
    {
        std::lock_guard g(s.mu);
        detail::flush_locked(map_name);
    }
    try {
        logger::log("npc-atlas", "recorded service NPC tiles on " + text::repr(map_name) + " \u2014 scripts/wall/" +
                                     map_canon + ".npcs.json");
    } catch (const std::exception&) {
        // the record is written; a line that cannot be logged changes nothing
    }
}

}  // namespace

Regex keywords() { return keyword_match()->regex(); }

bool is_service_name(std::string_view name) {
    try {
        std::string storage;
        const std::string_view nm = detail::strip_name(name, storage);
        return !nm.empty() && keyword_match()->found(nm);
    } catch (const std::exception&) {
        return false;  // a pattern that cannot be built refuses nothing
    }
}

void observe(const wire::EntitySnapshot& snap) {
    try {
        if (!config::get_bool("npc_atlas_enabled", true)) return;
        const double now = clock::monotonic();
        if (now - g_last_observe.load() < OBSERVE_GAP) return;
        g_last_observe.store(now);  // first: a sweep that finds nothing still uses up its window
    } catch (const std::exception&) {
        return;  // settings that cannot be read: no sweep this time
    }
    try {
        sweep(snap);
    } catch (const std::exception&) {
        // silent by design: the observer rides on every snapshot fetch and must never disturb it
    }
}

void install_hooks() {
    patrol::npc_observe_hook().set([](const wire::EntitySnapshot& snap) { observe(snap); });
    combat::service_npc_name_hook().set([](std::string_view name) { return is_service_name(name); });
}

namespace detail {

std::optional<Pending> pending(std::string_view map_name, std::string_view npc_name) {
    Store& s = store();
    const std::string mkey = text::lower(canon(map_name));
    std::lock_guard g(s.mu);
    auto map = s.pending.find(mkey);
    if (map == s.pending.end()) return std::nullopt;
    auto it = map->second.find(text::lower(text::strip(npc_name)));
    if (it == map->second.end()) return std::nullopt;
    return it->second;
}

double last_observe() { return g_last_observe.load(); }
void set_last_observe(double t) { g_last_observe.store(t); }

void reset_for_tests() {
    Store& s = store();
    std::lock_guard g(s.mu);
    s.maps.clear();
    s.pending.clear();
    g_last_observe.store(0.0);
}

}  // namespace detail

CORVEL_STATE_RESETS("npc_atlas", nullptr, detail::reset_for_tests)

}  // namespace corvel::npc_atlas
