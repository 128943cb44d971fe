#include "patrol/elite_species.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "patrol/spawn_zones.h"

namespace corvel::patrol {

namespace {

using json = nlohmann::json;

struct State {
    std::mutex mu;  // the memory, the learning counts and the save time together; never while writing
    std::optional<std::set<std::string>> species;
    std::map<std::string, std::set<std::pair<long long, long long>>> seen;
    std::map<std::string, int> sightings;
    double saved_at = 0.0;
    bool pending = false;  // promoted since the last save attempt
};

State& state() {
    static State& s = *new State;
    return s;
}

files::fs::path elite_file() { return navigation::map_data_dir() / "elite_species.json"; }

std::set<std::string> read_file() {
    try {
        auto bytes = files::try_read_bytes(elite_file());
        if (!bytes) return {"great ape"};
        const json doc = json::parse(*bytes);
        if (!doc.is_object()) return {"great ape"};
        std::set<std::string> out;
        auto it = doc.find("species");
        if (it == doc.end() || !it->is_array()) return out;  // a species value that is no list: none
        for (const auto& e : *it) {
            if (!e.is_string()) continue;  // null, false, zero: not a name
            if (auto k = text::lower(text::strip(e.get<std::string>())); !k.empty()) out.insert(k);
        }
        return out;
    } catch (const std::exception&) {
        return {"great ape"};  // an unreadable memory starts from the seed, as a missing one does
    }
}

std::set<std::string>& loaded(State& s) {
    if (!s.species) s.species = read_file();
    return *s.species;
}

void write_names(const std::set<std::string>& names) {
    try {
        files::write_atomic(elite_file(), elite_file_text(names));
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
    std::lock_guard g(state().mu);
    return loaded(state());
}

void note_elite_species(std::string_view name, double spot_x, double spot_y) {
    if (!config::get_bool("elite_species_learn", false)) return;
    const std::string nm = text::lower(text::strip(name));
    if (nm.empty()) return;
    std::optional<std::set<std::string>> to_save;
    {
        State& s = state();
        std::lock_guard g(s.mu);
        auto& mem = loaded(s);
        if (mem.count(nm)) return;
        auto cell_of = [](double v) {
            const long long t = static_cast<long long>(v);  // truncated, then divided rounding down
            return t >= 0 ? t / ELITE_SPOT_CELL : -((-t + ELITE_SPOT_CELL - 1) / ELITE_SPOT_CELL);
        };
        auto& cells = s.seen[nm];
        cells.insert({cell_of(spot_x), cell_of(spot_y)});
        const int count = ++s.sightings[nm];
        if (cells.size() < ELITE_PROMOTE_CELLS || count < ELITE_PROMOTE_SIGHTINGS) return;
        mem.insert(nm);
        s.pending = true;
        const double now = clock::monotonic();
        if (now - s.saved_at >= ELITE_SAVE_GAP) {
            s.saved_at = now;
            s.pending = false;
            to_save = mem;
        }
    }
    quietly("hunt", "elite species line", [&] {
        logger::log("hunt", "NEW elite species learned from its spawn ground: " + text::repr(nm) +
                                " \u2014 preferred on every map from now on");
    });
    if (to_save) write_names(*to_save);
}

void flush_elite_species() {
    std::optional<std::set<std::string>> to_save;
    {
        std::lock_guard g(state().mu);
        if (!state().pending || !state().species) return;
        state().pending = false;
        state().saved_at = clock::monotonic();
        to_save = *state().species;
    }
    write_names(*to_save);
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
    std::lock_guard g(state().mu);
    state().species.reset();
    state().seen.clear();
    state().sightings.clear();
    state().saved_at = 0.0;
    state().pending = false;
}
}  // namespace detail

}  // namespace corvel::patrol
