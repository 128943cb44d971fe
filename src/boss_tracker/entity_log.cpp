// The entity log: one throttled line per named entity in view, the entity-scan channel of the boss
// watch, and a once-a-minute summary of everything in vision.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "combat/combat.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "boss_tracker/boss_tracker.h"
#include "boss_tracker/watch_state.h"
#include "logger/every_lines.h"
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

// What a name turns into for its line. The same few hundred names come by on every scan, so each is
// trimmed, lower-cased and quoted once.
struct NameMemo {
    std::string raw;  // the name as the snapshot gave it
    std::string stripped;
    std::string lower;
    std::string key;     // "entity.<lower>"
    std::string quoted;  // repr()
    bool may_name_owner = false;  // could read "... belongs to <owner>" (combat learns players from it)
    std::size_t gate_hint = SIZE_MAX;  // where the logger keeps this key's counter
};

// The line made for the record at one place of the scan, and what it was made of. Snapshots list
// the same entities in the same order scan after scan, mostly with the same hp and distance, and
// most of their lines fold into the logger's count: a line is built again only when a part changed,
// and while the character walks, when only the distance changed, only its distance is written again.
struct LineSlot {
    NameMemo* name = nullptr;
    std::optional<long long> hp, f, id, tiles;
    std::string message;
    std::size_t before_tiles = 0;  // the message up to its distance
    // The distance last worked out here, and from what: an entity and a character that both stood
    // still need no square root.
    bool measured = false;
    long long wx = 0, wy = 0, self_wx = 0, self_wy = 0;
    double per_tile = 0.0;
    double distance = 0.0;
};

// The record's distance in tiles from the character; NaN when a position is unknown.
double distance_at(LineSlot& slot, const EntityRecord& rec, const std::optional<wire::WorldPos>& self, double per_tile) {
    if (!self || !rec.wx || !rec.wy) return std::numeric_limits<double>::quiet_NaN();
    if (!(slot.measured && slot.wx == *rec.wx && slot.wy == *rec.wy && slot.self_wx == self->wx &&
          slot.self_wy == self->wy && slot.per_tile == per_tile)) {
        const double dx = static_cast<double>(*rec.wx - self->wx);
        const double dy = static_cast<double>(*rec.wy - self->wy);
        slot.distance = std::sqrt(dx * dx + dy * dy) / per_tile;
        slot.measured = true;
        slot.wx = *rec.wx;
        slot.wy = *rec.wy;
        slot.self_wx = self->wx;
        slot.self_wy = self->wy;
        slot.per_tile = per_tile;
    }
    return slot.distance;
}

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// One per scanning thread (in practice the picker's), so a scan neither locks nor shares it. Nothing
// in it is state: a fresh memo only costs the first scan its string work.
struct ScanMemo {
    std::unordered_map<std::string, std::unique_ptr<NameMemo>, ViewHash, std::equal_to<>> by_name;
    std::vector<LineSlot> slots;  // by place in the scan
    // One scan's working lists, kept for their room.
    std::vector<NameMemo*> names;
    std::vector<logger::EveryLine> lines;
    std::vector<std::pair<const std::string*, double>> scan;  // NaN: no distance (a plain double stores faster)
    std::vector<double> distances;  // by place in the scan; NaN: none
};

constexpr std::size_t NAME_MEMO_MAX = 4096;

// ASCII "belong" in any case, or any byte outside ASCII (a case-folded letter the owner pattern may
// still match): every name in which the owner pattern can find anything.
bool may_name_owner(std::string_view name) {
    static constexpr std::string_view word = "belong";
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    for (std::size_t i = 0; i + word.size() <= name.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && (name[i + j] | 0x20) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

NameMemo& memo_for(ScanMemo& memo, std::string_view name) {
    auto it = memo.by_name.find(name);
    if (it != memo.by_name.end()) return *it->second;
    auto m = std::make_unique<NameMemo>();
    m->raw = std::string(name);
    m->stripped = text::strip(name);
    m->lower = text::lower(m->stripped);
    m->key = "entity." + m->lower;
    m->quoted = text::repr(m->stripped);
    m->may_name_owner = may_name_owner(name);
    return *memo.by_name.emplace(m->raw, std::move(m)).first->second;
}

ScanMemo& scan_memo(std::size_t records) {
    thread_local ScanMemo memo;
    if (memo.by_name.size() > NAME_MEMO_MAX) {  // names of maps long left
        memo.slots.clear();
        memo.by_name.clear();
    }
    memo.slots.resize(records);
    return memo;
}

// The record's name, found without a search when the same name stood at this place last time.
NameMemo& name_at(ScanMemo& memo, std::size_t i, std::string_view name) {
    NameMemo* last = memo.slots[i].name;
    if (last && last->raw == name) return *last;
    return memo_for(memo, name);
}

void append_number(std::string& out, long long v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

void append_optional(std::string& out, const std::optional<long long>& v) {
    if (v)
        append_number(out, *v);
    else
        out.append("None");
}

// The record's line, made again only when one of its parts differs from the last one at its place.
const std::string& line_for(LineSlot& slot, NameMemo& name, const EntityRecord& rec, std::optional<long long> tiles) {
    const bool same_record = slot.name == &name && slot.hp == rec.hp && slot.f == rec.f && slot.id == rec.id;
    if (same_record && slot.tiles == tiles) return slot.message;
    std::string& m = slot.message;
    if (same_record) {
        m.resize(slot.before_tiles);
    } else {
        slot.name = &name;
        slot.hp = rec.hp;
        slot.f = rec.f;
        slot.id = rec.id;
        m.assign("in vision: ").append(name.quoted).append(" hp=");
        append_optional(m, rec.hp);
        if (rec.f) {
            m.append(" class=");
            append_number(m, *rec.f);
        }
        if (rec.id) {
            m.append(" id=");
            append_number(m, *rec.id);
        }
        m.push_back(' ');
        slot.before_tiles = m.size();
    }
    slot.tiles = tiles;
    if (tiles) {
        append_number(m, *tiles);
        m.append(" tiles");
    } else {
        m.append("? tiles");
    }
    return m;
}

}  // namespace

namespace detail {

double last_summary_time() { return watch().last_summary_t.load(); }
void set_last_summary_time(double t) { watch().last_summary_t.store(t); }

std::string summary_name(std::string_view name) {
    // Unquoted names must still not carry a line break: the logger writes each line as its own entry.
    return text::bare_name(name);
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
    ScanMemo& memo = scan_memo(records.size());
    std::vector<NameMemo*>& names = memo.names;
    names.clear();
    for (std::size_t i = 0; i < records.size(); ++i) names.push_back(&name_at(memo, i, records[i].name));
    // Combat learns other players' names from their pets' names ("Wolf belongs to Stormrider"); only
    // names that can hold an owner are worth its pattern.
    try {
        std::vector<std::string> owners;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (names[i]->may_name_owner) owners.emplace_back(records[i].name);
        if (!owners.empty()) combat::note_entity_names(owners);
    } catch (const std::exception&) {
        quiet_error_here("entity", "player-name harvest");  // the scan goes on without it
    }
    const std::optional<std::string> target =
        watch().enabled.load() ? std::optional<std::string>(text::lower(detail::boss_name())) : std::nullopt;
    const double per_tile = scale && *scale != 0.0 ? *scale : FALLBACK_SCALE;

    // The distances first, in a loop of their own: square roots and divisions of different records
    // then overlap instead of each waiting behind the line work of the record before.
    std::vector<double>& distances = memo.distances;
    distances.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) distances[i] = distance_at(memo.slots[i], records[i], self, per_tile);

    auto& scan = memo.scan;
    scan.clear();
    std::vector<logger::EveryLine>& lines = memo.lines;
    lines.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const EntityRecord& rec = records[i];
        NameMemo& name = *names[i];
        if (name.stripped.empty()) continue;
        LineSlot& slot = memo.slots[i];
        const std::optional<double> d = std::isnan(distances[i]) ? std::nullopt : std::optional<double>(distances[i]);
        const std::optional<long long> tiles =
            d ? std::optional<long long>(static_cast<long long>(text::round_half_even(*d))) : std::nullopt;
        lines.push_back({name.key, line_for(slot, name, rec, tiles), &name.gate_hint});
        if (target && name.lower == *target) {
            // The lines so far go out first, so the alarm follows the boss's own line as it always did.
            logger::log_every_lines("entity", lines, ENTITY_RELOG_SEC);
            lines.clear();
            note_sighting("entity scan", "hp=" + optional_text(rec.hp) + " " + distance_text(d), d);
        }
        scan.emplace_back(&name.stripped, d ? *d : std::numeric_limits<double>::quiet_NaN());
    }
    logger::log_every_lines("entity", lines, ENTITY_RELOG_SEC);

    if (!(now - watch().last_summary_t.load() > SUMMARY_SEC)) return;
    watch().last_summary_t.store(now);
    std::map<std::string, Seen> by_name;  // byte order of UTF-8: code-point order
    for (const auto& [name, d] : scan) {
        Seen& s = by_name[*name];
        ++s.count;
        if (!std::isnan(d) && (!s.nearest || d < *s.nearest)) s.nearest = d;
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
