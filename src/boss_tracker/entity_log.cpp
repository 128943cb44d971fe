// The entity log: one throttled line per named entity in view, the entity-scan channel of the boss
// watch, and a once-a-minute summary of everything in vision.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "actions/combat.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "boss_tracker/boss_tracker.h"
#include "boss_tracker/watch_state.h"
#include "logger/logger.h"

namespace corvel::boss_tracker {

using internal::watch;

namespace {

constexpr double ENTITY_RELOG_SEC = 120.0;
constexpr double SUMMARY_SEC = 60.0;
constexpr double SUMMARY_RELOG_SEC = 600.0;
constexpr double FALLBACK_SCALE = 1800.0;

std::string distance_text(std::optional<double> d) {
    if (!d) return "? tiles";
    return std::to_string(static_cast<long long>(text::round_half_even(*d))) + " tiles";
}

std::string optional_text(const std::optional<long long>& v) { return v ? std::to_string(*v) : "None"; }

struct Seen {
    std::size_t count = 0;
    std::optional<double> nearest;
};

// What a name turns into for its line: the same few hundred names come by on every scan, so each is
// trimmed, lower-cased and quoted once.
struct NameForms {
    std::string stripped;
    std::string lower;
    std::string key;     // "entity.<lower>"
    std::string quoted;  // repr()
};
using FormsRef = std::shared_ptr<const NameForms>;

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct NameCache {
    std::mutex m;  // leaf: held for the lookups of one scan, never across a call out
    std::unordered_map<std::string, FormsRef, ViewHash, std::equal_to<>> forms;
};
NameCache& name_cache() {
    static NameCache& c = *new NameCache;  // never destroyed: scans may run at exit
    return c;
}

constexpr std::size_t NAME_CACHE_MAX = 4096;

std::vector<FormsRef> forms_of(std::span<const EntityRecord> records) {
    std::vector<FormsRef> out;
    out.reserve(records.size());
    NameCache& c = name_cache();
    std::lock_guard g(c.m);
    if (c.forms.size() > NAME_CACHE_MAX) c.forms.clear();  // names of maps long left
    for (const EntityRecord& rec : records) {
        auto it = c.forms.find(rec.name);
        if (it == c.forms.end()) {
            auto f = std::make_shared<NameForms>();
            f->stripped = text::strip(rec.name);
            f->lower = text::lower(f->stripped);
            f->key = "entity." + f->lower;
            f->quoted = text::repr(f->stripped);
            it = c.forms.emplace(std::string(rec.name), std::move(f)).first;
        }
        out.push_back(it->second);
    }
    return out;
}

}  // namespace

namespace detail {

double last_summary_time() { return watch().last_summary_t.load(); }
void set_last_summary_time(double t) { watch().last_summary_t.store(t); }

std::string summary_name(std::string_view name) {
    // Unquoted names must still not carry a line break: the logger writes each line as its own entry.
    bool plain = true;
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F) plain = false;
    if (plain) return std::string(name);
    return text::escape_unprintable(text::decode_utf8_replace(name));
}

}  // namespace detail

std::vector<EntityRecord> records_of(const wire::EntitySnapshot& snap, bool with_chests) {
    std::vector<EntityRecord> out;
    out.reserve(snap.mobs.size() + snap.others.size() + (with_chests ? snap.chests.size() : 0));
    for (const auto& m : snap.mobs) out.push_back({m.name, m.hp, m.wx, m.wy, std::nullopt, m.id});
    for (const auto& o : snap.others) out.push_back({o.name, o.hp, o.wx, o.wy, o.f, o.id});
    if (with_chests)
        for (const auto& c : snap.chests) out.push_back({c.name, std::nullopt, c.wx, c.wy, c.f, c.id});
    return out;
}

void check_entities(std::span<const EntityRecord> records, std::optional<wire::WorldPos> self,
                    std::optional<double> scale) {
    const double now = clock::monotonic();
    // Combat learns other players' names from their pets' names ("Wolf belongs to Stormrider").
    try {
        std::vector<std::string> names;
        names.reserve(records.size());
        for (const auto& r : records) names.emplace_back(r.name);
        actions::note_entity_names(names);
    } catch (const std::exception&) {
        quiet_error_here("entity", "player-name harvest");  // the scan goes on without it
    }
    const std::optional<std::string> target =
        watch().enabled.load() ? std::optional<std::string>(text::lower(detail::boss_name())) : std::nullopt;
    const double per_tile = scale && *scale != 0.0 ? *scale : FALLBACK_SCALE;

    const std::vector<FormsRef> forms = forms_of(records);
    std::vector<std::pair<const std::string*, std::optional<double>>> scan;
    scan.reserve(records.size());
    std::string message;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const EntityRecord& rec = records[i];
        const NameForms& name = *forms[i];
        if (name.stripped.empty()) continue;
        std::optional<double> d;
        if (self && rec.wx && rec.wy) {
            const double dx = static_cast<double>(*rec.wx - self->wx);
            const double dy = static_cast<double>(*rec.wy - self->wy);
            d = std::sqrt(dx * dx + dy * dy) / per_tile;
        }
        const std::string dist = distance_text(d);
        message.assign("in vision: ").append(name.quoted).append(" hp=").append(optional_text(rec.hp));
        if (rec.f) message.append(" class=").append(std::to_string(*rec.f));
        if (rec.id) message.append(" id=").append(std::to_string(*rec.id));
        message.append(" ").append(dist);
        logger::log_every("entity", message, name.key, ENTITY_RELOG_SEC);
        if (target && name.lower == *target)
            note_sighting("entity scan", "hp=" + optional_text(rec.hp) + " " + dist, d);
        scan.emplace_back(&name.stripped, d);
    }

    if (!(now - watch().last_summary_t.load() > SUMMARY_SEC)) return;
    watch().last_summary_t.store(now);
    std::map<std::string, Seen> by_name;  // byte order of UTF-8: code-point order
    for (const auto& [name, d] : scan) {
        Seen& s = by_name[*name];
        ++s.count;
        if (d && (!s.nearest || *d < *s.nearest)) s.nearest = d;
    }
    std::string body;
    for (const auto& [name, s] : by_name) {
        if (!body.empty()) body += "; ";
        const std::string shown = detail::summary_name(name);
        if (s.count == 1)
            body += fmt::format("{} ({})", shown, distance_text(s.nearest));
        else
            body += fmt::format("{} x{} (nearest {})", shown, s.count, distance_text(s.nearest));
    }
    if (body.empty()) body = "nothing";
    logger::log_changed("entity", fmt::format("in vision now ({}): {}", scan.size(), body), "entity.summary", body,
                        SUMMARY_RELOG_SEC);
}

}  // namespace corvel::boss_tracker
