// The NPC atlas store: one document per map, cached for the life of the process, written whole.
#include "npc_atlas/store_internal.h"

#include "base/json_read.h"
#include "base/files.h"
#include "base/json_int.h"
#include "base/text.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::npc_atlas {

namespace detail {

namespace {

void set_aside_broken(const fs::path& path, const std::string& why) {
    try {
        const fs::path aside = files::keep_broken(path);
        logger::log("npc-atlas", "unreadable NPC atlas " + text::repr(path.filename().string()) + " (" +
                                     text::escape_unprintable(why) + ") kept as " + text::repr(aside.string()));
    } catch (const std::exception& e) {
        logger::log_every("npc-atlas", "could not set aside unreadable NPC atlas " + text::repr(path.string()) +
                                           ": " + e.what(),
                          "npc_atlas.aside", 300.0);
    }
}

}  // namespace

Store& store() {
    // state reset in: observe.cpp
    static Store& s = *new Store;
    return s;
}

ojson& load_locked(std::string_view map_name) {
    Store& s = store();
    const std::string name = canon(map_name);
    const std::string key = text::lower(name);
    if (auto it = s.maps.find(key); it != s.maps.end()) return it->second;
    ojson doc = ojson::object();
    doc["map"] = name;
    doc["npcs"] = ojson::object();
    const fs::path path = path_for(map_name);
    if (auto bytes = files::try_read_bytes(path)) {
        std::string why;
        if (!text::is_valid_utf8(*bytes)) {
            why = "it is not UTF-8";
        } else {
            try {
                doc = json_read::parse<ojson>(*bytes);  // whatever its shape: kept as read
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
        // A damaged file is a fresh start, kept aside first so the records it held survive for a
        // person to look at instead of being overwritten by the first record written.
        if (!why.empty()) set_aside_broken(path, why);
    }
    return s.maps.emplace(key, std::move(doc)).first->second;
}

std::string text_of(const ojson& doc) { return doc.dump(1, ' ', false, ojson::error_handler_t::replace); }

void flush_locked(std::string_view map_name) {
    try {
        const ojson& doc = load_locked(map_name);
        files::write_atomic(path_for(map_name), text_of(doc));
    } catch (const std::exception&) {
        // silent by design: the document stays in memory and goes out with the next flush of the map
    }
}

std::string document_text(std::string_view map_name) {
    std::lock_guard g(store().mu);
    return text_of(load_locked(map_name));
}

void flush(std::string_view map_name) {
    std::lock_guard g(store().mu);
    flush_locked(map_name);
}

}  // namespace detail

fs::path wall_dir() { return navigation::map_data_dir(); }

std::string canon(std::string_view map_name) {
    try {
        return wall_recorder::detail::canon(std::string(map_name));
    } catch (const std::exception&) {
        return text::strip(map_name);
    }
}

fs::path path_for(std::string_view map_name) {
    // Separators, a drive colon, the characters Windows refuses, and control characters (a NUL would
    // cut the name short at the system call).
    static const Regex kUnsafe(R"([\\/:*?"<>|\x00-\x1f\x7f]+)");
    std::string safe = kUnsafe.sub("_", canon(map_name));
    if (safe.empty() || safe == "_") safe = "unknown";  // nothing of the name was left
    return wall_dir() / fs::u8path(safe + ".npcs.json");
}

std::optional<std::pair<long long, long long>> expected_tile(std::string_view map_name, std::string_view name) {
    try {
        std::lock_guard g(detail::store().mu);
        const detail::ojson& doc = detail::load_locked(map_name);
        if (!doc.is_object()) return std::nullopt;
        auto npcs = doc.find("npcs");
        if (npcs == doc.end() || !npcs->is_object()) return std::nullopt;
        auto rec = npcs->find(text::lower(text::strip(name)));
        if (rec == npcs->end() || !rec->is_object() || rec->empty()) return std::nullopt;
        auto x = rec->find("x"), y = rec->find("y");
        if (x == rec->end() || y == rec->end()) return std::nullopt;
        auto tx = json_int::python_int(*x), ty = json_int::python_int(*y);
        if (!tx || !ty) return std::nullopt;
        return std::pair{*tx, *ty};
    } catch (const std::exception&) {
        return std::nullopt;  // never raises: a lookup that cannot answer knows nothing
    }
}

}  // namespace corvel::npc_atlas
