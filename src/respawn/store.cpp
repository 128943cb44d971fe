// The spawn store: the canonical map key, the spawns file (load once, save at most once a minute,
// the changed maps again at exit) and the per-run reset.
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/tile_limit.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "navigation/wall_files.h"
#include "respawn/respawn_internal.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::respawn {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace internal {

State& state() {
    static State& s = *new State;  // never destroyed: the exit routine and daemon threads use it late
    return s;
}

SpawnSlot* Region::find(long long id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &slots[it->second].second;
}

SpawnSlot& Region::add(long long id, SpawnSlot slot) {
    ++version;
    if (SpawnSlot* old = find(id)) {
        *old = std::move(slot);
        return *old;
    }
    index.emplace(id, slots.size());
    slots.emplace_back(id, std::move(slot));
    return slots.back().second;
}

void emit(const Lines& lines) {
    for (const Line& l : lines) {
        if (l.key.empty())
            logger::log("respawn", l.message);
        else
            logger::log_every("respawn", l.message, l.key, l.gap);
    }
}

Region& region_locked(const std::string& region) {
    State& s = state();
    auto it = s.regions.find(region);
    if (it != s.regions.end()) return it->second;
    s.order.push_back(region);
    return s.regions[region];
}

const Region* find_region_locked(std::string_view region) {
    State& s = state();
    auto it = s.regions.find(std::string(region));
    return it == s.regions.end() ? nullptr : &it->second;
}

void push_capped(std::vector<double>& list, double v) {
    list.push_back(v);
    if (list.size() > MAX_SAMPLES) list.erase(list.begin(), list.end() - MAX_SAMPLES);
}

std::string quote_lit(std::string_view s) { return text::repr(s); }

std::string whole(double v) { return fmt::format("{:.0f}", v); }

namespace {

std::string error_text() {
    const ErrorDescription d = describe_current();
    return d.kind + ": " + d.message;
}

// float() of a stored value: numbers, booleans and text that reads as a number.
double to_real(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string())
        if (auto f = text::parse_float(v.get<std::string>())) return *f;
    throw ValueError("could not convert to float: " + v.dump());
}

// A stored number that reads but lies out of range: the entry is refused, with a line for the load.
struct OutOfRange : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// int() of a stored value: a number cut toward zero, a boolean, text holding an integer; refused
// beyond +-SEEN_COUNT_LIMIT (later additions must never wrap).
long long to_count(const json& v) {
    long long n = 0;
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(SEEN_COUNT_LIMIT))
            throw OutOfRange("seen_count " + v.dump() + " is out of range");
        n = static_cast<long long>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) throw ValueError("cannot convert float to integer");
        if (!(std::fabs(d) <= static_cast<double>(SEEN_COUNT_LIMIT)))
            throw OutOfRange("seen_count " + v.dump() + " is out of range");
        n = static_cast<long long>(std::trunc(d));
    } else if (v.is_boolean()) {
        n = v.get<bool>() ? 1 : 0;
    } else if (v.is_string()) {
        const auto i = text::parse_int(v.get<std::string>());
        if (!i) {
            const auto f = text::parse_float(v.get<std::string>());  // digits too many for 64 bits, say
            if (f && !(std::fabs(*f) <= static_cast<double>(SEEN_COUNT_LIMIT)) && !std::isnan(*f))
                throw OutOfRange("seen_count " + v.dump() + " is out of range");
            throw ValueError("invalid literal for int(): " + v.dump());
        }
        n = *i;
    } else {
        throw ValueError("invalid literal for int(): " + v.dump());
    }
    if (n > SEEN_COUNT_LIMIT || n < -SEEN_COUNT_LIMIT) throw OutOfRange("seen_count " + v.dump() + " is out of range");
    return n;
}

// A stored tile coordinate: refused beyond any map, since answers round it to an integer tile.
double to_tile(const json& v) {
    const double d = to_real(v);
    if (!tile_coord_ok(d)) throw OutOfRange("tile " + v.dump() + " lies beyond any map");
    return d;
}

// The values of a stored list within [lo, hi], newest MAX_SAMPLES; a value that does not convert
// fails the whole entry.
std::vector<double> stored_list(const json& entry, const char* key, double hi) {
    std::vector<double> out;
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return out;
    if (!it->is_array()) {
        if (it->is_object() && it->empty()) return out;
        if (it->is_string() && it->get<std::string>().empty()) return out;
        throw TypeError(std::string(key) + " is not a list");
    }
    for (const json& v : *it) {
        const double d = to_real(v);
        if (d >= 5.0 && d <= hi) out.push_back(d);
    }
    if (out.size() > MAX_SAMPLES) out.erase(out.begin(), out.end() - MAX_SAMPLES);
    return out;
}

SpawnSlot slot_of_entry(const json& entry) {
    if (!entry.is_object()) throw TypeError("slot entry is not an object");
    SpawnSlot slot;
    if (auto it = entry.find("name"); it != entry.end())
        slot.name = it->is_string() ? it->get<std::string>() : it->dump();
    auto tile = entry.find("tile");
    if (tile == entry.end() || !tile->is_array() || tile->size() < 2) throw ValueError("tile missing or short");
    slot.tile_x = to_tile((*tile)[0]);
    slot.tile_y = to_tile((*tile)[1]);
    slot.samples = stored_list(entry, "samples", NO_CLOCK_MAX_WAIT);
    slot.rekill = stored_list(entry, "rekill", REKILL_HARVEST_MAX);
    if (auto it = entry.find("seen_count"); it != entry.end()) slot.seen_count = to_count(*it);
    return slot;
}

// Text of a JSON string with every character outside ASCII as a \u escape.
void put_string(std::string& out, std::string_view s) {
    out += '"';
    // A name the game sent in damaged UTF-8 is written with U+FFFD in place of the damage.
    const std::string valid = text::is_valid_utf8(s) ? std::string(s) : text::decode_utf8_replace(s);
    for (char32_t cp : text::decode_utf8(valid)) {
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (cp < 0x20 || (cp > 0x7E && cp != 0x7F)) {
                    if (cp > 0xFFFF) {
                        const char32_t v = cp - 0x10000;
                        out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
                    } else {
                        out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
                    }
                } else {
                    out += static_cast<char>(cp);
                }
        }
    }
    out += '"';
}

void put_real(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
    } else {
        out += text::repr_float(text::round_half_even(v, 1));
    }
}

void put_list(std::string& out, const std::vector<double>& values, const std::string& pad) {
    if (values.empty()) {
        out += "[]";
        return;
    }
    out += "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i ? "," : "";
        out += "\n" + pad + " ";
        put_real(out, values[i]);
    }
    out += "\n" + pad + "]";
}

// The file of a map, or none when the name is no safe file name.
std::optional<fs::path> file_of(std::string_view region) {
    const std::string stripped = text::strip(region);
    const std::string name = stripped.empty() ? std::string("unknown") : stripped;
    if (!navigation::safe_map_file_name(name)) return std::nullopt;
    return navigation::map_data_dir() / (name + ".spawns.json");
}

// A file that could not be read is moved aside before anything is written over it, so the part that
// was never read survives for a person to look at. False when it could not be moved.
bool set_aside(const std::string& region, const fs::path& file, Lines& out) {
    State& s = state();
    if (!s.broken.count(region)) return true;
    if (files::exists_noexcept(file)) {
        fs::path aside;
        try {
            aside = files::keep_broken(file);  // the copies of earlier failed loads stay
        } catch (const std::exception& e) {
            out.push_back({fmt::format("could not set aside unreadable spawn data {}: {}", text::repr(file.string()),
                                       e.what()),
                           "respawn.aside_err", 300.0});
            return false;
        }
        out.push_back({fmt::format("unreadable spawn data for {} kept as {}", quote_lit(region),
                                   text::repr(aside.string()))});
    }
    s.broken.erase(region);
    return true;
}

}  // namespace

void load_locked(const std::string& region, Lines& out) {
    State& s = state();
    if (!s.loaded.insert(region).second) return;
    Region& r = region_locked(region);
    const auto file = file_of(region);
    if (!file) {
        out.push_back({fmt::format("spawn data for {} is kept in memory only: the map name cannot be a file name",
                                   quote_lit(region))});
        return;
    }
    std::error_code ec;
    if (!fs::exists(*file, ec)) return;
    std::size_t refused = 0;
    std::string first_refused;
    try {
        const std::string bytes = files::read_bytes(*file);
        if (!text::is_valid_utf8(bytes)) throw UnicodeDecodeError("the file is not UTF-8");
        const json doc = json_read::parse<json>(bytes);
        if (!doc.is_object()) throw TypeError("the top level is not an object");
        const auto slots = doc.find("slots");
        if (slots != doc.end() && !slots->is_null()) {
            const bool empty_value = slots->empty() || (slots->is_string() && slots->get<std::string>().empty()) ||
                                     (slots->is_boolean() && !slots->get<bool>()) ||
                                     (slots->is_number() && slots->get<double>() == 0.0);
            if (!slots->is_object() && !empty_value) throw TypeError("\"slots\" is not an object");
            if (slots->is_object()) {
                for (const auto& [key, entry] : slots->items()) {
                    try {
                        auto id = text::parse_int(key);
                        if (!id) continue;
                        r.add(*id, slot_of_entry(entry));
                    } catch (const OutOfRange& e) {
                        if (!refused++) first_refused = "slot " + text::escape_unprintable(key) + ": " + e.what();
                    } catch (const std::exception&) {  // one malformed entry is skipped by itself, unlogged
                    }
                }
            }
        }
    } catch (const std::exception&) {
        s.broken.insert(region);
        out.push_back({fmt::format("could not load spawn data for {}: {}", quote_lit(region), error_text())});
        return;
    }
    if (refused) {
        // The rewrite would lose what was refused: the file is kept aside first, as a broken one is.
        s.broken.insert(region);
        out.push_back({fmt::format("skipped {} spawn slot(s) of {} with numbers out of range (first {})", refused,
                                   quote_lit(region), first_refused)});
    }
    if (!r.slots.empty()) {
        long long clocked = 0;
        for (const auto& [id, slot] : r.slots)
            if (slot.samples.size() >= static_cast<std::size_t>(MIN_SAMPLES)) ++clocked;
        out.push_back({fmt::format("loaded {} known spawn points for {} ({} with a learned clock)", r.slots.size(),
                                   quote_lit(region), clocked)});
    }
}

void save_locked(const std::string& region, bool force, Lines& out) {
    State& s = state();
    const double now = clock::monotonic();
    auto last = s.last_save.find(region);
    const double last_at = last == s.last_save.end() ? 0.0 : last->second;
    if (!force && now - last_at < SAVE_EVERY) return;
    s.last_save[region] = now;  // before writing: a failed write waits its minute too
    const auto file = file_of(region);
    if (!file) return;  // memory only; said once at the load
    Region& r = region_locked(region);
    const std::string text = detail::encode_spawns(r.slots);
    try {
        if (!set_aside(region, *file, out)) return;
        std::error_code ec;
        fs::create_directories(file->parent_path(), ec);
        files::write_atomic(*file, text);
        r.changed = false;
    } catch (const std::exception&) {
        out.push_back({"could not save spawn data: " + error_text(), "respawn.save_err", 300.0});
    }
}

}  // namespace internal

using namespace internal;

namespace detail {

std::string canon_region(std::string_view region) {
    if (region.empty()) return std::string(region);
    try {
        return wall_recorder::detail::canon(std::string(region));
    } catch (const std::exception&) {  // no canonical form to be had: the name is its own key
        return std::string(region);
    }
}

std::optional<std::string> spawns_path(std::string_view region) {
    if (auto f = file_of(region)) return f->string();
    return std::nullopt;
}

std::string encode_spawns(const SlotList& slots) {
    static const std::string nl = "\n";  // the platform's line end
    std::string out = "{" + nl + " \"v\": 1," + nl + " \"slots\": ";
    bool any = false;
    for (const auto& [id, slot] : slots) {
        if (slot.seen_count < 2 && slot.samples.empty()) continue;  // one sighting teaches nothing yet
        out += any ? "," + nl : "{" + nl;
        any = true;
        out += "  \"" + std::to_string(id) + "\": {" + nl;
        out += "   \"name\": ";
        put_string(out, slot.name);
        out += "," + nl + "   \"tile\": [" + nl + "    ";
        put_real(out, slot.tile_x);
        out += "," + nl + "    ";
        put_real(out, slot.tile_y);
        out += nl + "   ]," + nl + "   \"samples\": ";
        put_list(out, slot.samples, "   ");
        out += "," + nl + "   \"rekill\": ";
        put_list(out, slot.rekill, "   ");
        out += "," + nl + "   \"seen_count\": " + std::to_string(slot.seen_count) + nl + "  }";
    }
    out += any ? nl + " }" : "{}";
    out += nl + "}";
    return out;
}

void load_region(const std::string& region) {
    Lines lines;
    {
        std::lock_guard g(state().lock);
        load_locked(region, lines);
    }
    emit(lines);
}

void save_region(const std::string& region, bool force) {
    Lines lines;
    {
        std::lock_guard g(state().lock);
        save_locked(region, force, lines);
    }
    emit(lines);
}

SlotList slots_of(std::string_view canon) {
    std::lock_guard g(state().lock);
    const Region* r = find_region_locked(canon);
    return r ? r->slots : SlotList{};
}

std::vector<std::string> regions() {
    std::lock_guard g(state().lock);
    return state().order;
}

bool loaded(std::string_view canon) {
    std::lock_guard g(state().lock);
    return state().loaded.count(std::string(canon)) != 0;
}

Telemetry telemetry() {
    std::lock_guard g(state().lock);
    return state().tm;
}

void set_slots(const std::string& canon, SlotList slots) {
    std::lock_guard g(state().lock);
    State& s = state();
    s.loaded.insert(canon);
    Region& r = region_locked(canon);
    r = Region{};
    for (auto& [id, slot] : slots) r.add(id, std::move(slot));
}

void set_telemetry(const Telemetry& t) {
    std::lock_guard g(state().lock);
    state().tm = t;
}

void reset_for_tests() {
    std::lock_guard g(state().lock);
    State& s = state();
    s.order.clear();
    s.regions.clear();
    s.loaded.clear();
    s.last_save.clear();
    s.broken.clear();
    s.tm = Telemetry{};
}

}  // namespace detail

void reset() {
    std::lock_guard g(state().lock);
    State& s = state();
    for (auto& [name, r] : s.regions) {
        for (auto& [id, slot] : r.slots) {
            slot.last_seen = 0.0;
            slot.absent = 0;
            slot.died_at.reset();
            slot.vanished = false;
        }
    }
    s.tm = Telemetry{};
}

void save_at_exit() {
    quietly("respawn", "save spawn data at exit", [] {
        Lines lines;
        {
            std::lock_guard g(state().lock);
            State& s = state();
            for (const std::string& region : s.order)
                if (s.regions[region].changed) save_locked(region, true, lines);
        }
        emit(lines);
    });
}

CORVEL_STATE_RESETS("respawn", reset, detail::reset_for_tests)

}  // namespace corvel::respawn
