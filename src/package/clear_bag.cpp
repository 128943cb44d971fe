#include "package/clear_bag.h"

#include <algorithm>
#include <mutex>

#include "actions/quantity_entry.h"
#include "actions/bag_tabs.h"
#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "root/root.h"
#include "shared_state/shared_state.h"
#include "shops/shops.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "speech/filter.h"
#include "speech/waiters.h"

namespace corvel::package {

namespace fs = std::filesystem;

std::optional<fs::path> find_clear_list(const fs::path& root) {
    const fs::path parent = root.parent_path();
    for (const fs::path& folder : {parent, parent / "corvel_english"}) {
        std::error_code ec;
        const fs::path file = folder / CLEAR_LIST_FILE;
        if (fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

std::vector<std::string> read_clear_list(const fs::path& file) {
    std::string bytes = files::read_bytes(file);
    // Editors on Windows save UTF-8 with a byte-order mark; left on, it would spoil the first name.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (!text::is_valid_utf8(bytes)) throw UnicodeDecodeError("'utf-8' codec can't decode " + file.string());
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view raw = std::string_view(bytes).substr(at, end - at);
        at = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        // A comment's "#" stands first on the line: blanks before it make the line a name.
        if (raw.starts_with('#')) continue;
        const std::string line = text::strip(raw);
        if (line.empty()) continue;
        names.push_back(text::lower(line));
    }
    return names;
}

namespace {

std::string first_of(const actions::KeyRows& heard) { return heard.silent() ? std::string() : heard.first(); }

actions::RowWalk bag_rows() { return actions::RowWalk({.key = "down", .sleep = CLEAR_ROW_STEP}); }

std::string row_after_down() { return first_of(bag_rows().press()); }

bool listed(const std::vector<std::string>& names, const std::string& row) {
    if (row.empty()) return false;
    const std::string lowered = text::lower(row);
    for (const std::string& n : names)
        if (lowered.find(n) != std::string::npos) return true;
    return false;
}

// One sub-category: ends on the second return of its reference row, or after 300 steps.
int sweep_current_subcategory(const std::vector<std::string>& names) {
    int cleared = 0;
    std::string first_item = row_after_down();
    std::string cur_item = first_item;
    bool wrapped = false;
    for (int step = 0; step < CLEAR_SWEEP_STEPS; ++step) {
        if (listed(names, cur_item)) {
            // Armed before the key goes down: a prompt spoken at once still counts.
            if (speech::query("lshift+delete", "[Pp]lease enter the quantity.+to discard", CLEAR_PROMPT_WAIT)) {
                // Typed keys go to the game's window, not to its quantity box: the proven entry types
                // the number and counts the discard only when the game answered it (it escapes the
                // box itself when the game stays silent).
                if (!actions::type_quantity("9999")) {
                    cur_item = row_after_down();
                    if (!cur_item.empty() && cur_item == first_item) {
                        if (wrapped) break;
                        wrapped = true;
                    }
                    continue;
                }
                ++cleared;
                // The next pile moved up under the cursor: test it before any Down.
                cur_item = first_of(bag_rows().rows_after(clock::monotonic()));
                if (!wrapped) first_item = cur_item;
                continue;
            }
            keyboard::keypress("esc");
            clock::sleep(0.2);
        }
        cur_item = row_after_down();
        if (!cur_item.empty() && cur_item == first_item) {
            if (wrapped) break;
            wrapped = true;
        }
    }
    return cleared;
}

}  // namespace

void clear_bag() {
    const std::optional<fs::path> file = find_clear_list(root::bot_root());
    if (!file) {
        speak::speak("clearbag.txt not found");
        return;
    }
    const std::vector<std::string> names = read_clear_list(*file);
    if (names.empty()) {
        speak::speak("clearbag.txt is empty");
        return;
    }
    speak::speak("Clearing bag");
    long long total = 0;
    {
        std::lock_guard bag(shared_state::bag_lock);
        auto pause = shared_state::background_paused();
        if (!actions::nav_to_items_tab_hook()(4.0)) {
            speak::speak("Could not open the items bag tab");
            return;
        }
        const std::string next_combo = text::strip(config::get("bag_subcat_next", "lctrl+lalt+down"));
        std::vector<std::string> seen_subcats;
        for (int sweep = 0; sweep < CLEAR_SUBCATEGORIES; ++sweep) {
            total += sweep_current_subcategory(names);
            actions::RowWalk tabs({.key = next_combo, .sleep = CLEAR_SUBCATEGORY_STEP});
            std::string subcat = text::lower(first_of(tabs.press()));
            if (subcat.starts_with("items;")) subcat.erase(0, 6);
            if (subcat.empty() || std::find(seen_subcats.begin(), seen_subcats.end(), subcat) != seen_subcats.end())
                break;
            seen_subcats.push_back(subcat);
        }
    }
    speak::speak("Bag cleared. " + std::to_string(total) + " items discarded.");
}

}  // namespace corvel::package
