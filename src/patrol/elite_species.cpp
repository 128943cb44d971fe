#include "patrol/elite_species.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/tile_limit.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "patrol/spawn_zones.h"

namespace corvel::patrol {

namespace {

using json = nlohmann::json;

struct EliteSpeciesState {
    std::mutex mu;  // the memory, the learning counts and the save time together; never while writing
    std::optional<std::set<std::string>> species;
    std::map<std::string, std::set<std::pair<long long, long long>>> seen;
    std::map<std::string, int> sightings;
    double saved_at = 0.0;
    bool pending = false;  // promoted since the last save attempt
    bool damaged = false;  // the file failed to load and still lies where the next save writes
    std::vector<std::string> unsaid;  // lines of the load, logged once the lock is let go
};

EliteSpeciesState& elite_species_state() {
    static EliteSpeciesState& s = *new EliteSpeciesState;
    return s;
}

files::fs::path elite_file() { return navigation::map_data_dir() / "elite_species.json"; }

const std::set<std::string>& seed() {
    static const auto& names = *new std::set<std::string>{"great ape"};
    return names;
}

void add_name(std::set<std::string>& out, const std::string& raw) {
    if (auto k = text::lower(text::strip(raw)); !k.empty()) out.insert(k);
}

// The names of the top-level "species" list that a damaged text gives before its fault.
class SpeciesSalvage : public json::json_sax_t {
public:
    std::set<std::string> names;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& v) override {
        if (in_list_ && depth_ == 2) add_name(names, v);
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) top_object_ = true;
        value();
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1 && top_object_) species_next_ = k == "species";
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 1 && species_next_) in_list_ = true;
        value();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        if (depth_ == 1) in_list_ = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value() {
        if (depth_ == 1) species_next_ = false;
        return true;
    }
    int depth_ = 0;
    bool top_object_ = false;
    bool species_next_ = false;
    bool in_list_ = false;
};

struct FileRead {
    std::set<std::string> names;
    std::optional<std::string> damage;  // why a file that is there could not be read whole
};

FileRead read_file(const files::fs::path& path) {
    if (!files::exists_noexcept(path)) return {seed(), std::nullopt};
    std::string bytes;
    try {
        bytes = files::read_bytes(path);
        if (!text::is_valid_utf8(bytes)) throw UnicodeDecodeError("the file is not UTF-8 text");
        const json doc = json_read::parse<json>(bytes);
        if (!doc.is_object()) throw TypeError("the file holds a JSON " + std::string(doc.type_name()) + ", not an object");
        FileRead got;
        auto it = doc.find("species");
        if (it == doc.end() || !it->is_array()) return got;  // a species value that is no list: none
        for (const auto& e : *it)
            if (e.is_string()) add_name(got.names, e.get<std::string>());  // null, false, zero: not a name
        return got;
    } catch (const std::exception& e) {
        // The seed, and whatever the damaged text still gives, so the user's species outlive the damage.
        FileRead got{seed(), e.what()};
        SpeciesSalvage salvage;
        try {
            json::sax_parse(bytes, &salvage);
        } catch (const std::exception&) {  // salvage is best effort: what it collected so far stands
        }
        got.names.insert(salvage.names.begin(), salvage.names.end());
        return got;
    }
}

std::set<std::string>& loaded(EliteSpeciesState& s) {
    if (s.species) return *s.species;
    const auto path = elite_file();
    FileRead got = read_file(path);
    s.species = std::move(got.names);
    if (got.damage) {
        s.damaged = true;
        s.unsaid.push_back("elite species memory " + text::repr(path.string()) + " is damaged (" +
                           text::escape_unprintable(*got.damage) + ") \u2014 using the seed list and the " +
                           std::to_string(s.species->size()) +
                           " name(s) it still gives; the file is kept aside before it is next written");
    }
    return *s.species;
}

// Logs what a load under the lock had to say; the caller does not hold the lock.
void say_unsaid() {
    std::vector<std::string> lines;
    {
        std::lock_guard g(elite_species_state().mu);
        lines.swap(elite_species_state().unsaid);
    }
    for (const auto& line : lines) quietly("hunt", "elite species load line", [&] { logger::log("hunt", line); });
}

// Writes the memory; a damaged file is first moved aside (every earlier copy kept), and stays in the
// way of the next save when it cannot be moved, so it is never written over.
void write_names(const std::set<std::string>& names, bool set_aside_first) {
    try {
        const auto path = elite_file();
        if (set_aside_first && files::exists_noexcept(path)) {
            files::fs::path aside;
            try {
                aside = files::keep_broken(path);
            } catch (...) {
                std::lock_guard g(elite_species_state().mu);
                elite_species_state().damaged = true;  // still in the way: the next save tries again, never writes over it
                throw;
            }
            quietly("hunt", "elite species aside line", [&] {
                logger::log("hunt", "damaged elite species memory kept as " + text::repr(aside.string()));
            });
        }
        files::write_atomic(path, elite_file_text(names));
    } catch (const std::exception&) {
        quiet_error_here("hunt", "elite species save");
    }
}

bool inside(const SpawnZone& z, double tx, double ty, double pad) {
    return z.x1 - pad <= tx && tx <= z.x2 + pad && z.y1 - pad <= ty && ty <= z.y2 + pad;
}

std::vector<std::string> markers() {
    std::vector<std::string> out;
    for (const auto& m : config::get_list("elite_name_markers", "|", {"demonized"}))
        if (auto k = text::lower(text::strip(m)); !k.empty()) out.push_back(k);
    if (out.empty()) out.push_back("demonized");
    return out;
}

}  // namespace

std::string elite_file_text(const std::set<std::string>& names) {
    json doc = json::object();
    doc["species"] = json::array();
    for (const auto& n : names) doc["species"].push_back(n);
    return doc.dump(1, ' ', false, json::error_handler_t::replace);
}

std::set<std::string> elite_species() {
    std::set<std::string> copy;
    {
        std::lock_guard g(elite_species_state().mu);
        copy = loaded(elite_species_state());
    }
    say_unsaid();
    return copy;
}

namespace {

struct Promotion {
    bool promoted = false;
    std::optional<std::set<std::string>> to_save;
    bool set_aside_first = false;
};

// The spot cell of a tile coordinate: truncated, then divided rounding down. None for a coordinate
// no map has (a hostile or broken position must not reach the integer conversion).
std::optional<long long> spot_cell(double v) {
    if (!tile_coord_ok(v)) return std::nullopt;
    const long long t = static_cast<long long>(v);
    return t >= 0 ? t / ELITE_SPOT_CELL : -((-t + ELITE_SPOT_CELL - 1) / ELITE_SPOT_CELL);
}

Promotion count_sighting(const std::string& nm, long long cx, long long cy) {
    Promotion out;
    EliteSpeciesState& s = elite_species_state();
    std::lock_guard g(s.mu);
    auto& mem = loaded(s);
    if (mem.count(nm)) return out;
    auto& cells = s.seen[nm];
    cells.insert({cx, cy});
    const int count = ++s.sightings[nm];
    if (cells.size() < ELITE_PROMOTE_CELLS || count < ELITE_PROMOTE_SIGHTINGS) return out;
    mem.insert(nm);
    out.promoted = true;
    s.pending = true;
    const double now = clock::monotonic();
    if (now - s.saved_at >= ELITE_SAVE_GAP) {
        s.saved_at = now;
        s.pending = false;
        out.to_save = mem;
        out.set_aside_first = std::exchange(s.damaged, false);  // this save claims the set-aside
    }
    return out;
}

}  // namespace

void note_elite_species(std::string_view name, double spot_x, double spot_y) {
    if (!config::get_bool("elite_species_learn", false)) return;
    const std::string nm = text::lower(text::strip(name));
    if (nm.empty()) return;
    const auto cx = spot_cell(spot_x), cy = spot_cell(spot_y);
    if (!cx || !cy) return;
    const Promotion p = count_sighting(nm, *cx, *cy);
    say_unsaid();
    if (!p.promoted) return;
    quietly("hunt", "elite species line", [&] {
        logger::log("hunt", "NEW elite species learned from its spawn ground: " + text::repr(nm) +
                                " \u2014 preferred on every map from now on");
    });
    if (p.to_save) write_names(*p.to_save, p.set_aside_first);
}

void flush_elite_species() {
    std::optional<std::set<std::string>> to_save;
    bool set_aside_first = false;
    {
        std::lock_guard g(elite_species_state().mu);
        if (!elite_species_state().pending || !elite_species_state().species) return;
        elite_species_state().pending = false;
        elite_species_state().saved_at = clock::monotonic();
        to_save = *elite_species_state().species;
        set_aside_first = std::exchange(elite_species_state().damaged, false);
    }
    write_names(*to_save, set_aside_first);
}

void tag_elite_candidates(std::vector<HuntCandidate>& cands, double px, double py, double pi, double pj, double scale,
                          std::string_view region) {
    if (!config::get_bool("elite_priority", true)) return;
    const auto marks = markers();
    std::vector<const SpawnZone*> ezones, nzones;
    for (const auto& z : spawn_zones(region)) {
        if (z.type == "elite" || z.type == "big_elite" || z.type == "super") ezones.push_back(&z);
        else if (z.type == "normal" || z.type == "small") nzones.push_back(&z);
    }
    const auto species = elite_species();
    for (auto& c : cands) {
        const std::string nm = text::lower(c.name());
        bool el = std::any_of(marks.begin(), marks.end(), [&](const std::string& m) { return text::contains(nm, m); });
        if (!el && !species.empty())
            el = std::any_of(species.begin(), species.end(), [&](const std::string& sp) { return text::contains(nm, sp); });
        if (!el && !ezones.empty() && px > 0 && pi > 0 && scale != 0) {
            const double tx = px + (c.wx() - pi) / scale, ty = py + (c.wy() - pj) / scale;
            el = std::any_of(ezones.begin(), ezones.end(), [&](const SpawnZone* z) { return inside(*z, tx, ty, ELITE_ZONE_PAD); }) &&
                 std::none_of(nzones.begin(), nzones.end(), [&](const SpawnZone* z) { return inside(*z, tx, ty, 0.0); });
            if (el && (!c.d || *c.d > ELITE_SIGHTING_MIN_DIST)) note_elite_species(c.name(), tx, ty);
        }
        if (el) c.elite = true;
    }
}

namespace detail {
void reset_elite_for_tests() {
    std::lock_guard g(elite_species_state().mu);
    elite_species_state().species.reset();
    elite_species_state().seen.clear();
    elite_species_state().sightings.clear();
    elite_species_state().saved_at = 0.0;
    elite_species_state().pending = false;
    elite_species_state().damaged = false;
    elite_species_state().unsaid.clear();
}
}  // namespace detail

CORVEL_STATE_RESETS("patrol", nullptr, detail::reset_elite_for_tests)

}  // namespace corvel::patrol
