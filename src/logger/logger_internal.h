#pragma once
// The logger's inner pieces: the line decision, the profile read, the repeat check, the writer, the
// rotation, the span wording and read-only views of the throttle table and the repeat tally. The
// session log and the unit tests use them; everyone else goes through logger.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logger/logger.h"

namespace corvel::logger::internal {

namespace fs = std::filesystem;

inline constexpr std::uintmax_t MAX_BYTES = 1'000'000;
inline constexpr double DUP_WINDOW_SEC = 0.5;
inline constexpr double CFG_TTL = 10.0;
inline constexpr double THROTTLE_FLOOR_SEC = 1.0;
inline constexpr const char* DEFAULT_PROFILE = "normal";
inline constexpr const char* LOG_FILE_NAME = "corvel.log";
inline constexpr const char* LOG_FILE_OLD_NAME = "corvel.log.1";

struct ProfileRow {
    int threshold;
    double multiplier;
};
// The row of "quiet", "normal" or "debug"; any other name gets the row of "normal".
ProfileRow profile_row(std::string_view name);
// The number of a level name in any case; nullopt for an unknown name.
std::optional<int> level_number(std::string_view name);

struct Profile {
    std::string name = DEFAULT_PROFILE;
    std::set<std::string> verbose;  // lower-case tags
    std::set<std::string> quiet;
};

struct Resolved {
    bool keep;
    double multiplier;
};

// Whether a line of this tag and level is shown, and the gap multiplier for the throttles.
Resolved resolve(std::string_view tag, Level level);
// The logging profile from the settings, cached for CFG_TTL seconds once the store is up.
std::shared_ptr<const Profile> config();
// Drops (and counts) the same tag and text within DUP_WINDOW_SEC of the last line let through.
bool is_exact_duplicate(std::string_view tag, std::string_view message);
// Writes without any level or repeat check: console, root log, spoken copy. Never call with lock() held.
void emit(std::string_view tag, std::string_view message, const Speak& speak = {});
// "0.3s" below 10 s, "58s" from 10 s on.
std::string span(double seconds);
// Moves the root log to its ".1" name once it has reached MAX_BYTES. Caller holds lock().
void rotate_if_big();

// The logger's one lock (not re-entrant): root log append, repeat state, throttle table.
std::mutex& lock();

struct ThrottleEntry {
    double last = 0.0;  // monotonic time of the key's last emitted or flushed line; 0 = never
    std::string tag;
    std::string msg;
    std::int64_t n = 0;  // folded since the last emitted or flushed line
    double since = 0.0;
    std::int64_t emitted = 0;
    std::int64_t suppressed = 0;
    std::optional<std::string> value;  // log_changed's last emitted value; none differs from every value
};

// Copies, in first-use order.
std::vector<std::pair<std::string, ThrottleEntry>> gate();
std::vector<std::pair<std::string, std::int64_t>> dup_dropped();

// Paths of the root log and its previous generation (fixed from the root folder at first use).
fs::path log_file();
fs::path log_file_old();

// Tests: put the root log into another folder (also resets nothing else).
void set_log_dir_for_tests(const fs::path& folder);
// Tests: replace the "settings store is up" question; nullptr restores config::is_loaded.
void set_settings_probe_for_tests(std::function<bool()> probe);

}  // namespace corvel::logger::internal
