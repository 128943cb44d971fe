// The region store on disk: learn files, loading, flushing with an atomic replace, and the queries.
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
template <class Fn>
bool read_member(const json& doc, const char* name, std::size_t width, Fn&& take) {
    auto it = doc.find(name);
    if (it == doc.end()) return true;
    if (!it->is_array()) return false;
    for (const json& entry : *it) {
        if (!entry.is_array() || entry.size() != width) return false;
        if (!take(entry)) return false;
    }
    return true;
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

}  // namespace

namespace internal {

void load_locked(const std::string& key) {
    State& s = state();
    if (s.store.count(key)) return;  // read at most once per key; recorded data is never replaced
    RegionRecord rec;
    if (auto path = learn_file_of(key)) {
        if (files::exists_noexcept(*path)) {
            std::optional<RegionRecord> loaded;
            if (auto bytes = files::try_read_bytes(*path)) loaded = detail::decode_learn_file(*bytes);
            if (loaded) rec = std::move(*loaded);
        }
    }
    s.store.emplace(key, std::move(rec));
}

}  // namespace internal

namespace detail {

std::string learn_path(const std::string& region, std::string_view suffix) {
    return (navigation::map_data_dir() / (region + std::string(suffix))).string();
}

std::optional<RegionRecord> decode_learn_file(std::string_view bytes) {
    // Plain UTF-8 only: a byte-order mark makes the file unreadable.
    if (bytes.starts_with("\xEF\xBB\xBF") || !text::is_valid_utf8(bytes)) return std::nullopt;
    json doc;
    try {
        doc = json::parse(bytes);
    } catch (const std::exception&) {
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
    const bool ok = read_member(doc, "walkable", 2, pair_into(rec.walkable)) &&
                    read_member(doc, "blocked", 3,
                                [&](const json& e) {
                                    auto x = coord(e[0]), y = coord(e[1]);
                                    auto c = item_int(e[2]);
                                    if (!x || !y || !c) return false;
                                    rec.blocked[TilePos{*x, *y}] = *c;  // of two entries the later wins
                                    return true;
                                }) &&
                    read_member(doc, "exits", 2, pair_into(rec.exits));
    if (!ok) return std::nullopt;  // nothing of a bad file survives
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
        return true;
    } catch (const std::exception&) {
        console::print("[wall_recorder] WRITE FAILED for " + path + ": " + internal::error_text());
        return false;
    }
}

void flush_json(const std::string& region) {
    State& s = state();
    std::lock_guard w(s.write_mu);
    RegionRecord snapshot;
    std::uint64_t generation = 0;
    {
        std::lock_guard g(s.rec);
        auto it = s.store.find(region);
        auto d = s.dirty.find(region);
        if (it == s.store.end() || d == s.dirty.end() || !d->second) return;
        snapshot = it->second;
        generation = s.changes[region];
    }
    auto path = learn_file_of(region);
    if (!path) return;  // a key that would lead out of the folder names no file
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
