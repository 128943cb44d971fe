// The region store on disk: learn files, loading, flushing with an atomic replace, and the queries.
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json_int.h"
#include "base/text.h"
#include "navigation/map_index.h"
#include "navigation/wall_files.h"
#include "wall_recorder/recorder_internal.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::wall_recorder {

using json = nlohmann::ordered_json;
using internal::state;
using internal::State;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view LEARN_SUFFIX = ".learn.json";

std::optional<long long> item_int(const json& v) { return json_int::python_int(v); }

std::optional<int> coord(const json& v) {
    auto n = item_int(v);
    if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

// One member of the file: a missing member is an empty array; every entry an array of `width` items.
// An entry that breaks the rules, or a member that is no array, is left out and counted in `dropped`:
// one bad entry must not cost the tiles of every run before it.
template <class Fn>
void read_member(const json& doc, const char* name, std::size_t width, int& dropped, Fn&& take) {
    auto it = doc.find(name);
    if (it == doc.end()) return;
    if (!it->is_array()) {
        ++dropped;
        return;
    }
    for (const json& entry : *it)
        if (!entry.is_array() || entry.size() != width || !take(entry)) ++dropped;
}

json tile_array(const TileSet& tiles) {
    json out = json::array();
    for (const TilePos& t : tiles) out.push_back(json::array({t.x, t.y}));
    return out;
}

// The file of a key, or none when the key names no file inside the map-data folder.
std::optional<fs::path> learn_file_of(const std::string& key) {
    if (!navigation::safe_map_file_name(key)) return std::nullopt;
    return navigation::map_data_dir() / (key + std::string(LEARN_SUFFIX));
}

// A write failure is said once per spell of failures of that file, and its end once more, so a disk
// that keeps failing does not repeat the same line at every flush.
void write_failed(const std::string& path, const std::string& error) {
    State& s = state();
    bool first;
    {
        std::lock_guard g(s.failing_mu);
        first = s.failing.insert(path).second;
    }
    if (first) console::print("[wall_recorder] WRITE FAILED for " + path + ": " + error);
}

void write_succeeded(const std::string& path) {
    State& s = state();
    bool recovered;
    {
        std::lock_guard g(s.failing_mu);
        recovered = s.failing.erase(path) > 0;
    }
    if (recovered) console::print("[wall_recorder] WRITE RECOVERED for " + path);
}

// A learn file that held something unreadable is about to be written over: its old bytes are kept
// beside it, once, as "<file>.bad", so what could not be read is not lost with it. False when they
// could not be kept; the old file is then not written over either.
bool keep_damaged_file(const fs::path& file, int dropped) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return true;  // gone meanwhile, or no file: nothing to keep
    const std::string bad = file.string() + ".bad";
    if (auto bytes = files::try_read_bytes(file)) {
        if (!detail::atomic_write(bad, *bytes)) return false;
    } else {
        fs::rename(file, bad, ec);  // cannot even be read: moved aside whole
        if (ec) {
            write_failed(bad, fmt::format("OSError: [Errno {}] {}", ec.value(), ec.message()));
            return false;
        }
    }
    const std::string what = dropped < 0    ? std::string("was unreadable")
                             : dropped == 1 ? std::string("was partly unreadable (1 entry left out)")
                                            : fmt::format("was partly unreadable ({} entries left out)", dropped);
    console::print(fmt::format("[wall_recorder] learn file {} {}: the old file is kept as {}", file.string(), what, bad));
    return true;
}

}  // namespace

namespace internal {

void load_locked(const std::string& key) {
    State& s = state();
    if (s.store.count(key)) return;  // read at most once per key; recorded data is never replaced
    RegionRecord rec;
    if (auto path = learn_file_of(key)) {
        if (files::exists_noexcept(*path)) {
            std::optional<RegionRecord> loaded;
            int dropped = 0;
            if (auto bytes = files::try_read_bytes(*path)) loaded = detail::decode_learn_file(*bytes, &dropped);
            if (loaded) rec = std::move(*loaded);
            if (!loaded || dropped > 0) s.damaged[key] = loaded ? dropped : -1;
        }
    }
    s.store.emplace(key, std::move(rec));
}

}  // namespace internal

namespace detail {

std::string learn_path(const std::string& region, std::string_view suffix) {
    return (navigation::map_data_dir() / (region + std::string(suffix))).string();
}

std::optional<RegionRecord> decode_learn_file(std::string_view bytes, int* dropped) {
    // Plain UTF-8 only: a byte-order mark makes the file unreadable.
    if (bytes.starts_with("\xEF\xBB\xBF") || !text::is_valid_utf8(bytes)) return std::nullopt;
    json doc;
    try {
        doc = json_read::parse<json>(bytes);
    } catch (const std::exception&) {  // junk is "unreadable file", which the caller reports
        return std::nullopt;
    }
    if (!doc.is_object()) return std::nullopt;
    RegionRecord rec;
    auto pair_into = [](TileSet& set) {
        return [&set](const json& e) {
            auto x = coord(e[0]), y = coord(e[1]);
            if (!x || !y) return false;
            set.insert(TilePos{*x, *y});
            return true;
        };
    };
    int left_out = 0;
    read_member(doc, "walkable", 2, left_out, pair_into(rec.walkable));
    read_member(doc, "blocked", 3, left_out, [&](const json& e) {
        auto x = coord(e[0]), y = coord(e[1]);
        auto c = item_int(e[2]);
        if (!x || !y || !c) return false;
        rec.blocked[TilePos{*x, *y}] = *c;  // of two entries the later wins
        return true;
    });
    read_member(doc, "exits", 2, left_out, pair_into(rec.exits));
    if (dropped) *dropped = left_out;
    return rec;
}

std::string encode_learn_file(const std::string& region, const RegionRecord& rec, double updated) {
    json doc = json::object();
    doc["region"] = region;
    doc["version"] = 1;
    doc["walkable"] = tile_array(rec.walkable);
    json blocked = json::array();
    for (const auto& [t, count] : rec.blocked) blocked.push_back(json::array({t.x, t.y, count}));
    doc["blocked"] = std::move(blocked);
    doc["exits"] = tile_array(rec.exits);
    doc["updated"] = updated;
    return doc.dump(-1, ' ', true, json::error_handler_t::strict);
}

void load_region(const std::string& region) {
    std::lock_guard g(state().rec);
    internal::load_locked(region);
}

bool atomic_write(const std::string& path, std::string_view text_out) {
    try {
        const fs::path dir = navigation::map_data_dir();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            throw OSError(fmt::format("[Errno {}] {}: {}", ec.value(), ec.message(), text::repr(dir.string())));
        files::write_atomic(path, text_out);
    } catch (const std::exception&) {
        write_failed(path, internal::error_text());
        return false;
    }
    write_succeeded(path);
    return true;
}

void flush_json(const std::string& region) {
    State& s = state();
    std::lock_guard w(s.write_mu);
    RegionRecord snapshot;
    std::uint64_t generation = 0;
    std::optional<int> damaged;
    {
        std::lock_guard g(s.rec);
        auto it = s.store.find(region);
        auto d = s.dirty.find(region);
        if (it == s.store.end() || d == s.dirty.end() || !d->second) return;
        snapshot = it->second;
        generation = s.changes[region];
        if (auto dm = s.damaged.find(region); dm != s.damaged.end()) damaged = dm->second;
    }
    auto path = learn_file_of(region);
    if (!path) return;  // a key that would lead out of the folder names no file
    if (damaged) {
        if (!keep_damaged_file(*path, *damaged)) return;  // stays dirty: the next flush tries again
        std::lock_guard g(s.rec);
        s.damaged.erase(region);
    }
    const std::string payload = encode_learn_file(region, snapshot, clock::wall_time());
    if (!atomic_write(path->string(), payload)) return;  // stays dirty: the next flush tries again
    std::lock_guard g(s.rec);
    if (s.changes[region] == generation) s.dirty[region] = false;
}

void flush_all_dirty() {
    std::vector<std::string> keys;
    {
        std::lock_guard g(state().rec);
        for (const auto& [key, is_dirty] : state().dirty)
            if (is_dirty) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        try {
            flush_json(key);
        } catch (const std::exception&) {
            console::print("[wall_recorder] flush failed: " + internal::error_text());
        }
    }
}

}  // namespace detail

void flush_at_exit() {
    try {
        detail::flush_all_dirty();
    } catch (...) {
        // The process is ending; nothing may escape the exit routine.
    }
}

// ---- Queries -----------------------------------------------------------------------------------

TileSet proven_walkable_for(const std::string& region) {
    if (region.empty()) return {};
    State& s = state();
    std::lock_guard g(s.rec);
    internal::load_locked(region);
    auto it = s.store.find(region);
    return it == s.store.end() ? TileSet{} : it->second.walkable;
}

std::optional<TileRect> walkable_bounds(const std::string& region) {
    State& s = state();
    std::lock_guard g(s.rec);
    auto it = s.store.find(region);
    if (it == s.store.end() || it->second.walkable.empty()) return std::nullopt;
    auto first = *it->second.walkable.begin();
    TileRect r{first.x, first.x, first.y, first.y};
    for (const TilePos& t : it->second.walkable) {
        r.x0 = std::min(r.x0, t.x);
        r.x1 = std::max(r.x1, t.x);
        r.y0 = std::min(r.y0, t.y);
        r.y1 = std::max(r.y1, t.y);
    }
    return r;
}

TileSet walkable_tiles(const std::string& region) {
    State& s = state();
    std::lock_guard g(s.rec);
    auto it = s.store.find(region);
    return it == s.store.end() ? TileSet{} : it->second.walkable;
}

TileSet explored_tiles(const std::string& region) {
    State& s = state();
    std::lock_guard g(s.rec);
    auto it = s.store.find(region);
    if (it == s.store.end()) return {};
    TileSet out = it->second.walkable;
    for (const auto& [t, count] : it->second.blocked) out.insert(t);
    out.insert(it->second.exits.begin(), it->second.exits.end());
    return out;
}

FrozenTiles exits_for(const std::string& region, bool load) {
    State& s = state();
    std::lock_guard g(s.rec);
    if (load && !region.empty() && !s.store.count(region)) internal::load_locked(region);
    auto it = s.store.find(region);
    if (it == s.store.end() || it->second.exits.empty()) return internal::empty_tiles();
    return std::make_shared<const TileSet>(it->second.exits);
}

}  // namespace corvel::wall_recorder
