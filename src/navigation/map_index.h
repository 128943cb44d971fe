#pragma once
// The map index files of the map-data folder (scripts/wall under the root folder) and map identity.
//
//   index.json      {"by_name": {"reed marsh": 1200}, "by_id": {"1200": "1200 Reed Marsh.wall"}}
//   map_class.json  {"1200": {"safe": false, "restock_capable": true}}
//   portals.json    {"1200": [{"to": 1300, "x1": 10, "y1": 300, "x2": 12, "y2": 305}]}
//   map_sizes.json  {"1200": [400, 300]}
//
// Each file is read once per process, at its first use, and kept; a missing, unreadable or invalid file
// (a byte-order mark included) is an empty table for the rest of the process. Tables are published
// whole and never changed, so any thread may read them.
//
//   auto id = map_id_for("Reed Marsh");     // by name, by digits, or by asking the game (current map)
//   auto [w, h] = map_size_for("1200");
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvel::navigation {

namespace fs = std::filesystem;

// scripts/wall under the root folder.
fs::path map_data_dir();

// ---- index.json ---------------------------------------------------------------------------------

struct MapIndex {
    // "by_name": name (as the file writes it) -> default id; null and non-integer values are left out.
    std::unordered_map<std::string, long long> by_name;
    // "by_id" in file order: id text -> wall file name (nullopt for null or a value that is not text).
    bool has_by_id = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> by_id;
    std::unordered_map<std::string, std::string> by_id_files;  // the text values of by_id
    // `_by_name_multi`: name -> every id whose wall file carries it, in by_id order.
    std::unordered_map<std::string, std::vector<long long>> by_name_multi;

    // The wall file name listed for an id text; "" when absent or not text.
    std::string file_for(const std::string& id_text) const;
};

// `_load_map_index`: the same object on every call once loaded.
std::shared_ptr<const MapIndex> load_map_index();

// ---- map_class.json -----------------------------------------------------------------------------

struct MapClassRecord {
    std::string json;                      // the record as the file holds it (compact JSON)
    bool safe = false;                     // "safe" is true
    std::optional<bool> restock_capable;   // present only when the member is a boolean
    // A safe map without shops: the restock flow refuses its NPC walk there.
    bool safe_without_shops() const { return safe && restock_capable == false; }
};

// By id, or by anything map_id_for accepts. nullopt for an unknown map; with an empty table the name is
// not even resolved.
std::optional<MapClassRecord> map_class(long long id);
std::optional<MapClassRecord> map_class(std::string_view map_ref);

// ---- map_sizes.json -----------------------------------------------------------------------------

// (width, height), (0, 0) when unknown. The region is a name or an id in digits.
std::pair<long long, long long> map_size_for(std::string_view region);
// Straight by id, without resolving a name.
std::pair<long long, long long> map_size_of_id(long long id);

// ---- portals.json -------------------------------------------------------------------------------

// Gate rectangles are clamped to the map's size (or to 0..PORTAL_COORD_LIMIT when the size is unknown)
// as they are loaded, so a huge rectangle in downloaded data cannot make later code enumerate millions
// of tiles; a gate wholly outside is dropped instead. Each clamp and each drop is logged.
inline constexpr long long PORTAL_COORD_LIMIT = 1500;

struct PortalRecord {
    std::optional<long long> to;    // "to"
    std::optional<long long> dest;  // "dest", read where "to" is absent
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const PortalRecord&) const = default;
    // "to", else "dest", else -1.
    long long destination() const { return to ? *to : dest ? *dest : -1; }
};

using PortalTable = std::unordered_map<std::string, std::vector<PortalRecord>>;
// The whole loaded table (id text -> gates in file order), for the planners that read every map.
std::shared_ptr<const PortalTable> portals_table();

// How the one load of portals.json went, for the route planners that tell a missing file from a
// broken one. The table is the same object portals_table() hands out (empty unless loaded).
struct PortalsLoad {
    enum class Outcome { loaded, missing, unreadable, invalid };
    Outcome outcome = Outcome::loaded;
    std::string error_kind;     // Python's kind of the failure: "FileNotFoundError", "OSError", "ValueError", ...
    std::string error_message;  // str() of it
    std::string error_repr;     // repr() of it: "FileNotFoundError(2, 'No such file or directory')"
    std::shared_ptr<const PortalTable> table;
};
PortalsLoad portals_load();

// ---- Map identity -------------------------------------------------------------------------------

// The map id of a name (any case, surrounding blanks ignored), an id in digits, or the current map's
// spoken name (then the game is asked for its number); nullopt when the map cannot be identified.
std::optional<long long> map_id_for(std::string_view name);
std::optional<long long> map_id_for(long long id);

namespace detail {
// Tests: read the files from another folder (empty path: back to the root folder's) and forget every
// loaded table.
void set_map_data_dir_for_tests(const fs::path& folder);
void reset_map_tables_for_tests();
}  // namespace detail

}  // namespace corvel::navigation
