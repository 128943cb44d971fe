// The bag's main tabs and the items tab's subcategories. Every walk reads, after each press, the
// first line heard since the press that is no routine status line; later lines of that step are
// other threads' business.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "actions/bag_tabs.h"
#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"
#include "shops/shops.h"
#include "speech/speech.h"

namespace corvel::shops {

namespace {

constexpr double MAIN_TAB_SETTLE = 0.35;
constexpr double SUBCATEGORY_SETTLE = 0.4;
constexpr double ALREADY_ON_TAB = 1.0;
constexpr std::string_view ITEMS_TAB = "items;";

std::string normalised(std::string_view s) { return text::lower(text::strip(s)); }

// The first row `key` drew, lower-cased; "" when it drew none (or the walk stands down). The wait for
// a row stops at `deadline`, the walk's own budget.
std::string first_row(std::string_view key, double settle, double deadline) {
    actions::RowWalk walk({.sleep = settle, .deadline = deadline});
    const actions::KeyRows heard = walk.press(key);
    return heard.silent() ? std::string() : normalised(heard.first());
}

bool main_tab_walk(std::string_view prefix, double timeout) {
    const std::string target = normalised(prefix);
    const double deadline = clock::monotonic() + std::max(timeout, MAIN_TAB_BUDGET_MIN);
    for (const std::string& t : speech::recent_speech(ALREADY_ON_TAB)) {
        if (normalised(t).starts_with(target)) {
            logger::log("nav", fmt::format("already on the '{}' tab", prefix));
            return true;
        }
    }
    // One walk for both directions: each key's tab is the first row said after it, waited for while
    // the ring speaks (a late tab is never taken for the next key's), and a ring silent from its first
    // key on keeps the step's pace, so a bag that never names its tab still ends on the shared budget.
    actions::RowWalk walk({.sleep = MAIN_TAB_SETTLE, .deadline = deadline});
    for (const char* direction : {"right", "left"}) {
        std::string last_seen;
        for (int steps = 0; clock::monotonic() < deadline && steps < MAIN_TAB_STEPS; ++steps) {
            shared_state::check_abort();
            const actions::KeyRows heard = walk.press(direction);
            if (heard.stood_down) break;  // a death or a relaunch owns the keys: none pressed
            if (heard.silent()) continue;  // silence counts as a step
            const std::string menu_text = normalised(heard.first());
            logger::log("nav", fmt::format("tab {} step {}: NVDA='{}'", direction, steps, menu_text));
            if (menu_text.starts_with(target)) return true;
            if (menu_text == last_seen) break;  // the tab row stopped moving this way
            last_seen = menu_text;
        }
    }
    logger::log("nav", fmt::format("could not reach the '{}' tab (tried both directions, {:.1f}s budget)", prefix,
                                   timeout));
    return false;
}

bool subcategory_walk(std::string_view name, double timeout) {
    if (subcategory_matches(speech::last_spoken(), name)) {
        logger::log("nav", fmt::format("already on subcategory '{}'", name));
        return true;
    }
    const std::string next = config::get("bag_subcat_next", "lctrl+lalt+down");
    const std::string prev = config::get("bag_subcat_prev", "lctrl+lalt+up");
    auto try_direction = [&](const std::string& chord, const char* label) {
        const double deadline = clock::monotonic() + std::max(timeout, SUBCATEGORY_BUDGET_MIN);
        std::string last_menu_line;
        int same_count = 0;
        for (int steps = 0; clock::monotonic() < deadline && steps < SUBCATEGORY_STEPS; ++steps) {
            shared_state::check_abort();
            const std::string menu_line = first_row(chord, SUBCATEGORY_SETTLE, deadline);
            if (menu_line.empty()) continue;
            logger::log("nav", fmt::format("subcat {} step {}: NVDA='{}'", label, steps, menu_line));
            if (subcategory_matches(menu_line, name)) return true;
            if (menu_line == last_menu_line) {
                if (++same_count >= 2) {
                    logger::log("nav", fmt::format("subcat {}: NVDA stopped changing; aborting this direction", label));
                    return false;
                }
            } else {
                last_menu_line = menu_line;
                same_count = 0;
            }
        }
        return false;
    };
    if (try_direction(next, "down") || try_direction(prev, "up")) return true;
    logger::log("nav", fmt::format("could not reach subcategory '{}' via either direction (tried '{}' and '{}')", name,
                                   next, prev));
    return false;
}

bool potions_food_walk(double timeout) {
    if (!nav_to_items_tab(timeout)) return false;
    return nav_to_subcategory("Potion and Food", timeout);
}

}  // namespace

bool subcategory_matches(std::string_view announced, std::string_view name) {
    std::string cur = normalised(announced);
    if (cur.starts_with(ITEMS_TAB)) cur.erase(0, ITEMS_TAB.size());
    return text::contains(cur, normalised(name));
}

bool nav_to_main_tab(std::string_view prefix, double timeout) { return main_tab_walk(prefix, timeout); }
bool nav_to_subcategory(std::string_view name, double timeout) { return subcategory_walk(name, timeout); }

bool nav_to_items_tab(double timeout) { return nav_to_main_tab(ITEMS_TAB, timeout); }
bool nav_to_potions_food(double timeout) { return potions_food_walk(timeout); }

void set_bag_tab_walks() {
    actions::nav_to_main_tab_hook().set([](std::string_view prefix, double timeout) { return nav_to_main_tab(prefix, timeout); });
    actions::nav_to_items_tab_hook().set([](double timeout) { return nav_to_items_tab(timeout); });
    actions::nav_to_subcategory_hook().set(
        [](const std::string& name, double timeout) { return nav_to_subcategory(name, timeout); });
    actions::nav_to_potions_food_hook().set([](double timeout) { return nav_to_potions_food(timeout); });
}

}  // namespace corvel::shops
