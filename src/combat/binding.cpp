#include "combat/binding.h"

#include <cmath>
#include <vector>

#include "combat/state.h"
#include "combat/hooks.h"
#include "navigation/hooks.h"
#include "base/quiet.h"
#include "base/text.h"
#include "shared_state/position.h"

namespace corvel::combat {

namespace {

// What one fresh enough snapshot holds of the monsters: mobs first, then the class-0 monsters.
struct Candidate {
    long long id, hp, wx, wy;
    std::string name;  // normalised
    bool ruled;  // from "others": passed the monster rule already
    std::string_view sent_name;
};

// Younger than one HP poll's questions, so they share one agent read.
constexpr double SNAP_MAX_AGE = 0.15;
constexpr double FALLBACK_SCALE = 1800.0;
// How far a namesake's distance may stray from a line's yards and still be the one it speaks of: the
// game speaks whole yards, and the character walks on between the line and the snapshot.
constexpr double HEARD_YARDS_SLACK = 3.0;

std::string norm(std::string_view name) { return text::lower(text::strip(name)); }
bool refused(const std::string& n) { return n.empty() || n == "?"; }

struct View {
    std::shared_ptr<wire::EntitySnapshot> snap;
    std::vector<wire::OtherEntity> class0;
    std::vector<Candidate> candidates;
};

// None when no snapshot can be had (a snapshot listing no monster is not "none").
std::optional<View> take_view() {
    View v;
    v.snap = navigation::snap_cached_hook()(SNAP_MAX_AGE, true, "mobsnap");
    if (!v.snap) return std::nullopt;
    for (const wire::MobEntry& m : v.snap->mobs)
        v.candidates.push_back({m.id, m.hp, m.wx, m.wy, norm(m.name), false, m.name});
    v.class0 = class0_monsters_hook()(*v.snap);  // the names point into the snapshot's text
    for (const wire::OtherEntity& o : v.class0)
        v.candidates.push_back({o.id, o.hp, o.wx, o.wy, norm(o.name), true, o.name});
    return v;
}

double scale() {
    const double s = hunt_scale_hook()();
    return s == 0.0 ? FALLBACK_SCALE : s;
}

double tiles_between(const Candidate& c, const wire::WorldPos& self, double per_tile) {
    return std::hypot(double(c.wx - self.wx), double(c.wy - self.wy)) / per_tile;
}

// The nearest candidate of that name within radius; at equal distances the earlier one.
const Candidate* nearest_named(const View& v, const std::string& name, double radius) {
    const wire::WorldPos self = v.snap->self;
    if (self.wx <= 0 || self.wy <= 0) return nullptr;
    const double per_tile = scale();
    const Candidate* best = nullptr;
    double best_d = 0.0;
    for (const Candidate& c : v.candidates) {
        if (c.name != name) continue;
        const double d = tiles_between(c, self, per_tile);
        if (d <= radius && (!best || d < best_d)) best = &c, best_d = d;
    }
    return best;
}

// The candidate of that name a target line speaks of. On a map of one species the nearest namesake
// is often another animal than the one the game selected (and the swings go to), so a line with
// yards names the namesake whose distance agrees with them (nearer at equal agreement), at any
// distance. A line without yards, or one no namesake agrees with (a scale estimate gone wrong),
// names the nearest within radius.
const Candidate* heard_named(const View& v, const std::string& name, double radius, long long yards) {
    const wire::WorldPos self = v.snap->self;
    if (yards <= 0 || self.wx <= 0 || self.wy <= 0) return nearest_named(v, name, radius);
    const double per_tile = scale(), heard = double(yards);
    const Candidate* best = nullptr;
    double best_off = 0.0, best_d = 0.0;
    for (const Candidate& c : v.candidates) {
        if (c.name != name) continue;
        const double d = tiles_between(c, self, per_tile), off = std::abs(d - heard);
        if (off > HEARD_YARDS_SLACK) continue;
        if (!best || off < best_off || (off == best_off && d < best_d)) best = &c, best_off = off, best_d = d;
    }
    return best ? best : nearest_named(v, name, radius);
}

std::optional<long long> usable_hp(long long hp) { return hp >= 0 ? std::optional<long long>(hp) : std::nullopt; }

// Snapshot queries never fail to their caller: a failing neighbour is "unknown".
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {  // malformed snapshot data is "unknown", silently, as no vision is
        return std::nullopt;
    }
}

}  // namespace

std::optional<long long> grind_eid() {
    const long long id = combat_state().grind_eid.load();
    return id == NO_ENTITY ? std::nullopt : std::optional<long long>(id);
}

Binding bind_target(std::string_view name, std::optional<double> radius, long long yards) {
    CombatState& s = combat_state();
    s.grind_eid.store(NO_ENTITY);
    const std::string n = norm(name);
    if (refused(n)) return {};
    try {
        auto v = take_view();
        if (!v) return {};
        const wire::WorldPos self = v->snap->self;
        if (self.wx <= 0 || self.wy <= 0) return {};  // no position: nothing can be told
        Binding b;
        const Candidate* best = heard_named(*v, n, radius.value_or(GONE_VETO_TILES), yards);
        b.seen = true;
        if (!best) return b;
        s.grind_eid.store(best->id);
        b.eid = best->id;
        try {
            b.monster = best->ruled || attackable_monster_hook()(best->id, best->sent_name, best->hp);
        } catch (const std::exception&) {
            quiet_error_here("combat", "apply the monster rule to the bound entity");  // not shown a monster
        }
        return b;
    } catch (const std::exception&) {  // malformed snapshot data is "unknown", silently, as no vision is
        return {};
    }
}

std::optional<long long> bind_target_entity(std::string_view name, std::optional<double> radius, long long yards) {
    return bind_target(name, radius, yards).eid;
}

std::optional<long long> entity_hp_by_id(std::optional<long long> eid) {
    if (!eid) return std::nullopt;
    return guarded([&]() -> std::optional<long long> {
        auto v = take_view();
        if (!v) return std::nullopt;
        for (const Candidate& c : v->candidates)
            if (c.id == *eid) return usable_hp(c.hp);
        return ENTITY_GONE;
    });
}

std::optional<long long> target_hp_near(std::string_view name, std::optional<double> radius) {
    const std::string n = norm(name);
    if (refused(n)) return std::nullopt;
    if (auto eid = grind_eid()) {
        auto hp = entity_hp_by_id(eid);
        return hp == ENTITY_GONE ? std::nullopt : hp;
    }
    return guarded([&]() -> std::optional<long long> {
        auto v = take_view();
        if (!v) return std::nullopt;
        const Candidate* best = nearest_named(*v, n, radius.value_or(GONE_VETO_TILES));
        return best ? usable_hp(best->hp) : std::nullopt;
    });
}

std::optional<bool> target_still_present(std::string_view name, std::optional<double> radius) {
    const std::string n = norm(name);
    if (refused(n)) return std::nullopt;
    const std::optional<long long> eid = grind_eid();
    return guarded([&]() -> std::optional<bool> {
        auto v = take_view();
        if (!v) return std::nullopt;
        if (eid) {
            for (const Candidate& c : v->candidates)
                if (c.id == *eid) return true;
            return false;
        }
        const wire::WorldPos self = v->snap->self;
        const TilePos tile = shared_state::current_position();
        if (self.wx <= 0 || self.wy <= 0 || tile.x <= 0 || tile.y <= 0) return std::nullopt;
        const double per_tile = scale();
        const double r = radius.value_or(GONE_VETO_TILES);
        for (const Candidate& c : v->candidates)
            if (c.name == n && tiles_between(c, self, per_tile) <= r) return true;
        return false;
    });
}

std::optional<std::string> MemHP::group(int n) const {
    if (n == 1) return std::to_string(hp);
    return std::nullopt;
}

}  // namespace corvel::combat
