#pragma once
// The character panel the game speaks on the backtick key: the name alone, or every figure of the
// panel line plus the load row a few rows further down.
//
//   CharInfo info = package::get_char_info();   // presses "`", "s" (up to 15 times), "esc"
//   if (info.cls) adopt(*info.cls);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/hook.h"

namespace corvel::package {

// Every field is optional: the first seven come from one panel line (all or none), the last two
// from one load row (both or none). All empty: neither was heard.
struct CharInfo {
    std::optional<std::string> name;
    std::optional<int64_t> id;
    std::optional<std::string> cls;  // "class"
    std::optional<std::string> gender;
    std::optional<int64_t> level;
    std::optional<int64_t> xp_needed;
    std::optional<int64_t> merit;
    std::optional<int64_t> load_current;
    std::optional<int64_t> load_max;

    bool empty() const { return !name && !load_current; }
};

inline constexpr const char* CHAR_PANEL_KEY = "`";
inline constexpr const char* CHAR_PANEL_PATTERN =
    R"(^(\w+),(\d+);(.+?);(.+?) ; level (\d+); upgrading requires (\d+) experience; battlefield merit points (\d+))";
inline constexpr const char* CHAR_NAME_PATTERN = R"(^(\w+),\d+;)";
inline constexpr const char* LOAD_ROW_PATTERN = R"(^load (\d+)/(\d+)$)";
inline constexpr double CHAR_PANEL_TIMEOUT = 3.0;
inline constexpr int LOAD_ROW_STEPS = 15;
inline constexpr double LOAD_ROW_PAUSE = 0.2;

// The seven panel figures of one spoken line (searched case-insensitively from its start); nullopt
// when the line is not a panel line.
std::optional<CharInfo> parse_char_panel_line(std::string_view line);
// load_current and load_max of a load row (case-sensitive, the whole line); nullopt otherwise.
std::optional<std::pair<int64_t, int64_t>> parse_load_row(std::string_view line);

// The character's name, "" when the panel line is not heard within 3 s. Closes the panel, and
// presses nothing more when it never spoke.
std::string get_char_name();
// The panel's figures; always a record, empty when nothing was heard. Closes the panel; when it never
// spoke nothing but the backtick is pressed (another player's chat shaped like its line counts for
// nothing). Answers
// through get_char_info_hook() (fallback: the body), so a test replaces the panel here.
Hook<CharInfo()>& get_char_info_hook();
inline CharInfo get_char_info() { return get_char_info_hook()(); }

}  // namespace corvel::package
