#pragma once
// The settings store: one process-wide map from lower-case key to text, filled from config.ini in the
// root folder and an optional character profile, read through typed accessors whose call sites give
// their own defaults.
//
//   int delay = config::get_int("keyboard_delay", 50);
//   auto never = config::get_list("ignore_mob");       // "a|b" or "a, b"
//   config::set("abort_script", true);                   // stored as "True"
//   config::save_key("skip_startup_restock", "false", "restock");
//
// Single reads and writes are safe from any thread; load builds the new map aside and swaps it in,
// so a reader never sees a partial map.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/ini.h"

namespace corvel::config {

namespace fs = std::filesystem;

using List = std::vector<std::string>;
// What callers pass as a value or a fallback: none, boolean, integer, decimal, text, list of text.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string, List>;

// Python's str() of a value: "True", "None", "12", "2.0", text unchanged, "['a', 'b']".
std::string text_form(const Value& v);
// Python's truth value: none, false, 0, 0.0, "" and [] are false.
bool truthy(const Value& v);

// A conversion applied to each list item. Failing with ValueError or TypeError (corvel's own, or a
// foreign error of those kinds) makes get_list print one line and fall back; other errors propagate.
using Cast = std::function<Value(const std::string&)>;

inline constexpr int MAX_ATTACK_SKILLS = 10;

// The built-in global-only keys: the installation's shared policy, which a character profile never
// overrides. config.ini's `global_only_keys` adds more.
inline constexpr std::array<std::string_view, 10> GLOBAL_ONLY_DEFAULTS = {
    "agent_host",         "agent_port",     "broadcast_interval_min", "broadcast_messages", "game_exe",
    "global_only_keys",   "keyboard_delay", "start_in_background",    "team_add_phrase",    "team_auto_add",
};

// Splits on runs of ",", "|" and white space; empty pieces dropped.
std::vector<std::string> re_split_list(std::string_view value);

// Durations in hours: "6.5", "6,5", "6:30", "6h30", "6 hours 30 minutes", "390m", "390" (> 24 means
// minutes), Arabic words and any script's digits. Unparsable text gives the fallback.
double parse_hours(std::string_view value, double fallback = 0.0);
// The generic form for any kind of value (numbers count as hours unchanged); nullopt means "the
// caller's fallback".
std::optional<double> parse_hours_value(const Value& value);

// One settings map with its files. The module functions below work on the process-wide store; tests
// make their own.
class Store {
public:
    Store(fs::path global_cfg, fs::path root);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const fs::path& global_cfg() const { return global_cfg_; }
    const fs::path& root() const { return root_; }

    // Rebuilds the map from the global file and the optional profile (relative to the root) and
    // returns a snapshot of the new map. On a read error the map keeps its old content.
    Settings load(const std::optional<std::string>& character_cfg = std::nullopt);
    Settings snapshot() const;
    // The lines the last load read as pieces of the setting above them that read as settings of
    // their own (IniReader::indented_settings), global file first.
    std::vector<IniReader::IndentedSetting> indented_settings() const;
    // Replaces the whole map (tests, and load itself).
    void replace(Settings settings);

    std::optional<std::string> get(std::string_view key) const;
    std::string get(std::string_view key, std::string_view fallback) const;
    int64_t get_int(std::string_view key, int64_t fallback = 0) const;
    double get_float(std::string_view key, double fallback = 0.0) const;
    bool get_bool(std::string_view key, bool fallback = false) const;
    List get_list(std::string_view key, std::string_view sep = "|", const List& fallback = {},
                  bool autodetect = true) const;
    double get_hours(std::string_view key, double fallback = 0.0) const;
    void set(std::string_view key, const Value& value);

    // Generic forms for callers that pass any kind of fallback (the binding). nullopt means "the
    // fallback, exactly as passed".
    std::optional<Value> get_int_value(std::string_view key, const Value& fallback) const;
    std::optional<Value> get_float_value(std::string_view key, const Value& fallback) const;
    bool get_bool_value(std::string_view key, const Value& fallback) const;
    std::optional<std::vector<Value>> get_list_value(std::string_view key, std::string_view sep, const Value& fallback,
                                                     const Cast& cast, bool autodetect) const;
    std::optional<double> get_hours_value(std::string_view key) const;

    // Rewrites one key line of a section in the file (the global file when path is nullopt),
    // keeping every other line. False when the file cannot be read or written or the section is
    // missing; throws ValueError for a key or value the file could not hold, UnicodeDecodeError for
    // a file that is not UTF-8.
    bool save_key(std::string_view key, const Value& value, std::string_view section,
                  const std::optional<fs::path>& path = std::nullopt);

private:
    fs::path global_cfg_;
    fs::path root_;
    mutable std::shared_mutex mu_;  // guards map_, indented_
    Settings map_;
    std::vector<IniReader::IndentedSetting> indented_;
    std::mutex save_mu_;  // one file edit at a time, so two edits never lose one another
};

// The process-wide store, on BOT_ROOT/config.ini. Created empty on first use; the binding loads it
// at import.
Store& store();
// True once the process-wide store exists. The logger asks this so it reads settings only after someone
// else brought the store up, and never creates it itself.
bool is_loaded();

inline Settings load(const std::optional<std::string>& character_cfg = std::nullopt) {
    return store().load(character_cfg);
}
inline std::optional<std::string> get(std::string_view key) { return store().get(key); }
inline std::string get(std::string_view key, std::string_view fallback) { return store().get(key, fallback); }
inline int64_t get_int(std::string_view key, int64_t fallback = 0) { return store().get_int(key, fallback); }
inline double get_float(std::string_view key, double fallback = 0.0) { return store().get_float(key, fallback); }
inline bool get_bool(std::string_view key, bool fallback = false) { return store().get_bool(key, fallback); }
inline List get_list(std::string_view key, std::string_view sep = "|", const List& fallback = {},
                     bool autodetect = true) {
    return store().get_list(key, sep, fallback, autodetect);
}
inline double get_hours(std::string_view key, double fallback = 0.0) { return store().get_hours(key, fallback); }
inline void set(std::string_view key, const Value& value) { store().set(key, value); }
inline bool save_key(std::string_view key, const Value& value, std::string_view section,
                     const std::optional<fs::path>& path = std::nullopt) {
    return store().save_key(key, value, section, path);
}

// A profile's settings, flattened; an empty map on any read error. Touches no store.
Settings read_file(const fs::path& path);

}  // namespace corvel::config
