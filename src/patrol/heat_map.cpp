// The kill heat map's store: one map per region key, read from its file on first use, marked dirty
// by kills and written back by flushes.
#include "patrol/heat_map.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/tile_limit.h"
#include "logger/logger.h"
#include "navigation/wall_files.h"
#include "patrol/heat_file.h"
#include "patrol/hunt_ledger.h"
#include "patrol/spawn_zones.h"
#include "patrol/state.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::patrol {

namespace fs = std::filesystem;

namespace {

// What a step under hot_lock has to say, said once the lock is released.
struct Said {
    std::vector<std::string> console;  // the load and write messages, printed as they are
    std::vector<std::string> log;      // lines for the logger under "patrol"

    void emit() const {
        for (const auto& line : console) console::print(line);
        for (const auto& line : log) logger::log("patrol", line);
    }
};

std::string error_text(const std::exception& e) {
    const std::string what = e.what();
    return what.empty() ? describe_current().printable : what;
}

// The region's map, from the store or read from its file the first time. hot_lock is held.
HotspotMap& load_locked(const std::string& key, Said& said) {
    auto& s = internal::state();
    if (auto it = s.hot_store.find(key); it != s.hot_store.end()) return it->second;
    HotspotMap& map = s.hot_store[key];  // counts as loaded whatever comes of the read
    const auto path = hot_path(key);
    if (!path) {
        said.log.push_back("heat map for " + text::repr(key) +
                           " is kept in memory only: the map name cannot be a file name");
        return map;
    }
    const auto broken = [&](const std::string& why) {
        s.hot_broken.insert(key);
        said.console.push_back("[patrol] hotspots load failed for " + text::repr(key) + ": " + why);
    };
    std::error_code ec;
    const bool present = fs::exists(*path, ec);
    if (ec) {
        broken(ec.message());
        return map;
    }
    if (!present) return map;
    try {
        HotRead got = parse_hot_text(files::read_bytes(*path));
        map = std::move(got.map);
        if (got.refused) {
            // What was refused is lost to the rewrite unless the file is kept: keep it like a broken one.
            s.hot_broken.insert(key);
            said.log.push_back("heat map for " + text::repr(key) + ": skipped " + std::to_string(got.refused_count) +
                               " bucket(s) with numbers out of range (first " + *got.refused + ")");
        }
        if (got.error) broken(*got.error);
    } catch (const std::exception& e) {
        broken(error_text(e));
    }
    return map;
}

// Moves a file that failed to load out of the way of its first rewrite, so the part of it that was
// never read survives for a person to look at; the copies of earlier failed loads are kept beside
// it. Throws when it cannot be moved. hot_lock is held.
void set_aside_locked(const std::string& key, const fs::path& path, Said& said) {
    auto& s = internal::state();
    if (!s.hot_broken.count(key)) return;
    if (files::exists_noexcept(path)) {
        const fs::path aside = files::keep_broken(path);  // earlier copies stay
        said.log.push_back("unreadable heat map for " + text::repr(key) + " kept as " + text::repr(aside.string()));
    }
    s.hot_broken.erase(key);
}

// Writes one dirty map. A map that cannot be written stays dirty, with the time of the failure.
void write_locked(const std::string& key, double now, Said& said) {
    auto& s = internal::state();
    const auto path = hot_path(key);
    if (!path) {  // memory only, as its load said
        s.hot_dirty.erase(key);
        return;
    }
    const auto it = s.hot_store.find(key);
    const std::string text = hot_text(it == s.hot_store.end() ? HotspotMap{} : it->second);
    try {
        set_aside_locked(key, *path, said);
        fs::create_directories(path->parent_path());
        files::write_atomic(*path, text);
        s.hot_dirty.erase(key);
        s.hot_failed_at.erase(key);
    } catch (const std::exception& e) {
        s.hot_failed_at[key] = now;
        said.console.push_back("[patrol] hotspots WRITE FAILED for " + text::repr(key) + ": " + error_text(e));
    }
}

void flush(bool at_exit) {
    auto& s = internal::state();
    Said said;
    {
        std::lock_guard g(s.hot_lock);
        const double now = clock::monotonic();
        const std::vector<std::string> keys(s.hot_dirty.begin(), s.hot_dirty.end());
        for (const std::string& key : keys) {
            if (!at_exit) {
                const auto failed = s.hot_failed_at.find(key);
                if (failed != s.hot_failed_at.end() && now - failed->second < HOT_RETRY_SEC) continue;
            }
            write_locked(key, now, said);
        }
    }
    said.emit();
}

// One kill in the region's elite tally, when the region has exclusive elite ground.
void tally(const std::string& key, int x, int y) {
    try {
        const auto rects = exclusive_elite_rects(key);
        if (rects.empty()) return;
        const bool inside = std::any_of(rects.begin(), rects.end(), [&](const TileRect& r) { return r.contains(x, y); });
        auto& s = internal::state();
        EliteTally* t = nullptr;
        {
            std::lock_guard g(s.elite_mu);
            t = &s.elite_tally[key];
        }
        (inside ? t->inside : t->outside).fetch_add(1, std::memory_order_relaxed);
    } catch (const std::exception&) {  // the kill is counted already; a map-data fault only costs the elite hint
    }
}

}  // namespace

std::string hot_canon(std::string_view region) {
    if (region.empty()) return {};
    try {
        return wall_recorder::detail::canon(std::string(region));
    } catch (const std::exception&) {  // no canonical form to be had: the name is its own key
        return std::string(region);
    }
}

std::optional<fs::path> hot_path(std::string_view key) {
    if (!navigation::safe_map_file_name(key)) return std::nullopt;
    return hot_dir() / (std::string(key) + ".hotspots.json");
}

void note_kill(int x, int y, std::string_view region) {
    note_hunt_won();  // every kill closes the open approach, whatever else comes of the report
    if (region.empty()) return;
    if (!tile_coord_ok(x) || !tile_coord_ok(y)) {  // no map has such a tile; its bucket would not read back
        quietly("patrol", "far kill line", [&] {
            logger::log_every("patrol",
                              "kill at tile (" + std::to_string(x) + "," + std::to_string(y) +
                                  ") lies beyond any map \u2014 not counted in the heat map",
                              "patrol.heat.far", 60.0);
        });
        return;
    }
    const std::string key = hot_canon(region);
    quietly("patrol", "count a kill in the heat map", [&] {
        auto& s = internal::state();
        Said said;
        {
            std::lock_guard g(s.hot_lock);
            load_locked(key, said).add(bucket_of(x, y));
            s.hot_dirty.insert(key);
        }
        said.emit();
    });
    tally(key, x, y);
}

HotspotMap hotspots_for(std::string_view region) {
    const std::string key = hot_canon(region);
    auto& s = internal::state();
    Said said;
    HotspotMap copy;
    {
        std::lock_guard g(s.hot_lock);
        copy = load_locked(key, said);
    }
    quietly("patrol", "report a heat map load", [&] { said.emit(); });
    return copy;
}

void hot_flush() {
    quietly("patrol", "write the heat maps", [] { flush(false); });
}

void hot_flush_at_exit() {
    quietly("patrol", "write the heat maps at exit", [] { flush(true); });
}

namespace detail {

std::map<std::string, HotspotMap> hot_store_copy() {
    auto& s = internal::state();
    std::lock_guard g(s.hot_lock);
    return {s.hot_store.begin(), s.hot_store.end()};
}

std::set<std::string> hot_dirty_keys() {
    auto& s = internal::state();
    std::lock_guard g(s.hot_lock);
    return s.hot_dirty;
}

void reset_heat_for_tests() {
    auto& s = internal::state();
    {
        std::lock_guard g(s.hot_lock);
        s.hot_store.clear();
        s.hot_dirty.clear();
        s.hot_broken.clear();
        s.hot_failed_at.clear();
    }
    std::lock_guard g(s.elite_mu);
    s.elite_tally.clear();
}

}  // namespace detail

CORVEL_STATE_RESETS("patrol", nullptr, detail::reset_heat_for_tests)

}  // namespace corvel::patrol
