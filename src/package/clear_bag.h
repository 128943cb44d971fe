#pragma once
// Throwing away listed items: one call walks the bag's items tab, sub-category after sub-category,
// and discards every row whose text holds a name of clearbag.txt (Shift+Delete, "9999", Enter).
//
//   package::clear_bag();    // "Clearing bag" ... "Bag cleared. 3 items discarded."
//
// clearbag.txt is looked for beside the root folder (in its parent), then in the parent's
// corvel_english folder, never in the root itself. UTF-8, one name a line, "#" lines skipped.
// Speech only; nothing is logged.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvel::package {

inline constexpr const char* CLEAR_LIST_FILE = "clearbag.txt";
inline constexpr int CLEAR_SUBCATEGORIES = 8;
inline constexpr int CLEAR_SWEEP_STEPS = 300;
inline constexpr double CLEAR_ROW_STEP = 0.35;
inline constexpr double CLEAR_SUBCATEGORY_STEP = 0.4;
inline constexpr double CLEAR_PROMPT_WAIT = 2.0;

// The first of the two folders that holds the list, beside `root`; none when neither does.
std::optional<std::filesystem::path> find_clear_list(const std::filesystem::path& root);
// The names of the list, lower-cased, in file order: lines trimmed, blank lines and lines whose first
// character is "#" skipped (blanks before the "#" make it a name) (a byte-order mark in front is no part of the first line). Not UTF-8:
// UnicodeDecodeError.
std::vector<std::string> read_clear_list(const std::filesystem::path& file);

void clear_bag();

}  // namespace corvel::package
