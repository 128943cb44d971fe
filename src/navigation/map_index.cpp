#include "navigation/map_index.h"

#include <cmath>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json_int.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"
#include "root/root.h"

namespace corvel::navigation {

using json = nlohmann::ordered_json;

namespace {

struct DirOverride {
    std::mutex mu;
    fs::path folder;
};

DirOverride& dir_override() {
    static DirOverride& d = *new DirOverride();
    return d;
}

// One table: loaded at first use under its lock, then handed out as the same object.
template <class T>
class Lazy {
public:
    std::shared_ptr<const T> get(const std::function<std::shared_ptr<const T>()>& load) {
        std::lock_guard g(mu_);
        if (!value_) value_ = load();
        return value_;
    }
    void reset() {
        std::lock_guard g(mu_);
        value_.reset();
    }

private:
    std::mutex mu_;
    std::shared_ptr<const T> value_;
};

std::optional<long long> to_int(const json& v) { return json_int::python_int(v); }

// Why a table could not be used, for callers that need more than "empty".
struct TableFailure {
    PortalsLoad::Outcome outcome = PortalsLoad::Outcome::loaded;
    std::string kind, message, repr;
};

void fail(TableFailure* out, PortalsLoad::Outcome outcome, std::string kind, std::string message, std::string repr = {}) {
    if (!out) return;
    out->outcome = outcome;
    if (repr.empty()) repr = kind + "(" + text::repr(message) + ")";
    out->kind = std::move(kind);
    out->message = std::move(message);
    out->repr = std::move(repr);
}

// The file as one JSON document, or nullopt (missing, unreadable, byte-order mark, not UTF-8, invalid).
// A file that exists but cannot be used is logged once, at its load.
std::optional<json> read_table(const char* name, TableFailure* failure = nullptr) {
    const fs::path path = map_data_dir() / name;
    auto bytes = files::try_read_bytes(path);
    if (!bytes) {
        if (files::exists_noexcept(path)) {
            logger::log("navigation", fmt::format("could not read {} -- using no data from it", name));
            try {
                bytes = files::read_bytes(path);  // again, for the operating system's reason
            } catch (const std::exception&) {
                const ErrorDescription d = describe_current();
                fail(failure, PortalsLoad::Outcome::unreadable, d.kind, d.message, d.printable);
                return std::nullopt;
            }
        } else {
            fail(failure, PortalsLoad::Outcome::missing, "FileNotFoundError",
                 fmt::format("[Errno 2] No such file or directory: {}", text::repr(path.string())),
                 "FileNotFoundError(2, 'No such file or directory')");
            return std::nullopt;
        }
    }
    std::string why;
    std::string kind = "ValueError";
    if (bytes->starts_with("\xEF\xBB\xBF")) {
        why = "it starts with a byte-order mark";
    } else if (!text::is_valid_utf8(*bytes)) {
        why = "it is not UTF-8";
        kind = "UnicodeDecodeError";
    } else {
        try {
            return json_read::parse<json>(*bytes);
        } catch (const std::exception& e) {
            why = fmt::format("it is not valid JSON ({})", e.what());
        }
    }
    logger::log("navigation", fmt::format("ignoring {}: {}", name, why));
    fail(failure, PortalsLoad::Outcome::invalid, kind, fmt::format("{}: {}", name, why));
    return std::nullopt;
}

std::shared_ptr<const MapIndex> build_index() {
    auto idx = std::make_shared<MapIndex>();
    auto doc = read_table("index.json");
    if (!doc || !doc->is_object()) return idx;
    if (auto it = doc->find("by_name"); it != doc->end() && it->is_object()) {
        for (const auto& [name, id] : it->items())
            if (id.is_number_integer()) idx->by_name.emplace(name, id.get<long long>());
    }
    auto by_id = doc->find("by_id");
    if (by_id == doc->end() || !by_id->is_object()) return idx;
    idx->has_by_id = true;
    bool multi_ok = true;
    for (const auto& [id_text, file] : by_id->items()) {
        std::optional<std::string> name;
        if (file.is_string()) {
            name = file.get<std::string>();
            idx->by_id_files.emplace(id_text, *name);
        }
        idx->by_id.emplace_back(id_text, name);
        if (!multi_ok || file.is_null() || (name && name->empty())) continue;
        auto id = text::parse_int(id_text);
        if (!name || !id) {
            multi_ok = false;
            continue;
        }
        // "<id> <Name>.wall": cut by position, not checked.
        std::string map_name = text::lower(text::strip(
            text::cp_slice(*name, static_cast<long>(text::cp_length(id_text)) + 1, -5)));
        if (map_name.empty()) continue;
        idx->by_name_multi[map_name].push_back(static_cast<long long>(*id));
    }
    if (!multi_ok) idx->by_name_multi.clear();
    return idx;
}

using ClassTable = std::unordered_map<std::string, MapClassRecord>;

std::shared_ptr<const ClassTable> build_classes() {
    auto table = std::make_shared<ClassTable>();
    auto doc = read_table("map_class.json");
    if (!doc || !doc->is_object()) return table;
    for (const auto& [id_text, rec] : doc->items()) {
        MapClassRecord r;
        r.json = rec.dump();
        if (rec.is_object()) {
            auto safe = rec.find("safe");
            r.safe = safe != rec.end() && safe->is_boolean() && safe->get<bool>();
            auto rc = rec.find("restock_capable");
            if (rc != rec.end() && rc->is_boolean()) r.restock_capable = rc->get<bool>();
        }
        table->emplace(id_text, std::move(r));
    }
    return table;
}

using SizeTable = std::unordered_map<std::string, std::pair<long long, long long>>;

std::shared_ptr<const SizeTable> build_sizes() {
    auto table = std::make_shared<SizeTable>();
    auto doc = read_table("map_sizes.json");
    if (!doc || !doc->is_object()) return table;
    for (const auto& [id_text, entry] : doc->items()) {
        std::pair<long long, long long> size{0, 0};
        if (entry.is_array() && entry.size() >= 2) {
            auto w = to_int(entry[0]), h = to_int(entry[1]);
            if (w && h) size = {*w, *h};
        }
        table->emplace(id_text, size);
    }
    return table;
}

struct Tables {
    Lazy<MapIndex> index;
    Lazy<ClassTable> classes;
    Lazy<SizeTable> sizes;
    Lazy<PortalsLoad> portals;
};

Tables& tables() {
    static Tables& t = *new Tables();
    return t;
}

std::shared_ptr<const SizeTable> sizes_table() { return tables().sizes.get(build_sizes); }

int clamp_coord(long long v, long long hi) { return static_cast<int>(v < 0 ? 0 : v > hi ? hi : v); }

std::shared_ptr<const PortalsLoad> build_portals() {
    auto load = std::make_shared<PortalsLoad>();
    auto table = std::make_shared<PortalTable>();
    load->table = table;
    TableFailure failure;
    auto doc = read_table("portals.json", &failure);
    if (doc && !doc->is_object()) {
        fail(&failure, PortalsLoad::Outcome::invalid, "TypeError", "portals.json: the top level is not an object");
    }
    if (!doc || !doc->is_object()) {
        load->outcome = failure.outcome;
        load->error_kind = failure.kind;
        load->error_message = failure.message;
        load->error_repr = failure.repr;
        return load;
    }
    auto sizes = sizes_table();
    for (const auto& [id_text, gates] : doc->items()) {
        auto& list = (*table)[id_text];
        if (gates.is_null()) continue;
        if (!gates.is_array()) {
            logger::log("navigation", fmt::format("portals.json: map {} lists no array of gates -- ignored", id_text));
            continue;
        }
        std::pair<long long, long long> size{0, 0};
        if (auto it = sizes->find(id_text); it != sizes->end()) size = it->second;
        const long long max_x = size.first > 0 ? size.first - 1 : PORTAL_COORD_LIMIT;
        const long long max_y = size.second > 0 ? size.second - 1 : PORTAL_COORD_LIMIT;
        int n = 0;
        for (const auto& g : gates) {
            ++n;
            std::optional<long long> c[4];
            if (g.is_object()) {
                const char* names[4] = {"x1", "y1", "x2", "y2"};
                for (int i = 0; i < 4; ++i)
                    if (auto it = g.find(names[i]); it != g.end()) c[i] = to_int(*it);
            }
            if (!c[0] || !c[1] || !c[2] || !c[3]) {
                logger::log("navigation",
                            fmt::format("portals.json: gate {} of map {} has no whole-number rectangle -- ignored",
                                        n, id_text));
                continue;
            }
            // Clamped, a gate wholly outside the map would become a strip of gate tiles along its edge
            // that the game does not have.
            const bool west = *c[0] < 0 && *c[2] < 0, east = *c[0] > max_x && *c[2] > max_x;
            const bool north = *c[1] < 0 && *c[3] < 0, south = *c[1] > max_y && *c[3] > max_y;
            if (west || east || north || south) {
                logger::log("navigation",
                            fmt::format("portals.json: gate {} of map {} lies wholly outside the map (x {}-{} y {}-{}, "
                                        "map {}x{}) -- ignored",
                                        n, id_text, *c[0], *c[2], *c[1], *c[3], max_x + 1, max_y + 1));
                continue;
            }
            PortalRecord r;
            if (auto it = g.find("to"); it != g.end() && !it->is_null()) r.to = to_int(*it);
            if (auto it = g.find("dest"); it != g.end() && !it->is_null()) r.dest = to_int(*it);
            r.x1 = clamp_coord(*c[0], max_x);
            r.y1 = clamp_coord(*c[1], max_y);
            r.x2 = clamp_coord(*c[2], max_x);
            r.y2 = clamp_coord(*c[3], max_y);
            if (r.x1 != *c[0] || r.y1 != *c[1] || r.x2 != *c[2] || r.y2 != *c[3]) {
                logger::log("navigation",
                            fmt::format("portals.json: gate {} of map {} clamped from x {}-{} y {}-{} to x {}-{} y {}-{} "
                                        "(map {}x{})",
                                        n, id_text, *c[0], *c[2], *c[1], *c[3], r.x1, r.x2, r.y1, r.y2, max_x + 1,
                                        max_y + 1));
            }
            list.push_back(r);
        }
    }
    return load;
}

}  // namespace

fs::path map_data_dir() {
    {
        DirOverride& d = dir_override();
        std::lock_guard g(d.mu);
        if (!d.folder.empty()) return d.folder;
    }
    return root::bot_root() / "scripts" / "wall";
}

std::string MapIndex::file_for(const std::string& id_text) const {
    auto it = by_id_files.find(id_text);
    return it == by_id_files.end() ? std::string() : it->second;
}

std::shared_ptr<const MapIndex> load_map_index() { return tables().index.get(build_index); }

std::optional<MapClassRecord> map_class(long long id) {
    auto table = tables().classes.get(build_classes);
    auto it = table->find(std::to_string(id));
    if (it == table->end()) return std::nullopt;
    return it->second;
}

std::optional<MapClassRecord> map_class(std::string_view map_ref) {
    auto table = tables().classes.get(build_classes);
    if (table->empty()) return std::nullopt;  // nothing to find: do not ask the game
    auto id = map_id_for(map_ref);
    if (!id) return std::nullopt;
    return map_class(*id);
}

std::pair<long long, long long> map_size_of_id(long long id) {
    auto table = sizes_table();
    auto it = table->find(std::to_string(id));
    return it == table->end() ? std::pair<long long, long long>{0, 0} : it->second;
}

std::pair<long long, long long> map_size_for(std::string_view region) {
    sizes_table();
    try {
        auto id = map_id_for(text::lower(text::strip(region)));
        if (!id) return {0, 0};
        return map_size_of_id(*id);
    } catch (const std::exception&) {
        quiet_error_here("nav", "map size");
        return {0, 0};
    }
}

PortalsLoad portals_load() { return *tables().portals.get(build_portals); }

std::shared_ptr<const PortalTable> portals_table() { return tables().portals.get(build_portals)->table; }

namespace detail {

void set_map_data_dir_for_tests(const fs::path& folder) {
    {
        DirOverride& d = dir_override();
        std::lock_guard g(d.mu);
        d.folder = folder;
    }
    reset_map_tables_for_tests();
}

void reset_map_tables_for_tests() {
    Tables& t = tables();
    t.index.reset();
    t.classes.reset();
    t.sizes.reset();
    t.portals.reset();
}

}  // namespace detail

CORVEL_STATE_RESETS("navigation", nullptr, detail::reset_map_tables_for_tests)

}  // namespace corvel::navigation
