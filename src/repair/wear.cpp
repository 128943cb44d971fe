#include "repair/wear.h"

#include <optional>

#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "repair/holds.h"
#include "repair/names.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::repair {

namespace {

bool is_equipment_tab(const std::string& lowered) { return text::starts_with(lowered, "equipment"); }

}  // namespace

bool nav_to_equipment_tab(double timeout) {
    const double deadline = clock::monotonic() + timeout;
    if (is_equipment_tab(text::lower(text::strip(speech::last_spoken())))) return true;
    std::string last_seen;  // kept across both directions
    actions::RowWalk walk({.sleep = BAG_STEP, .deadline = deadline});
    for (const char* key : {"right", "left"}) {
        for (int steps = 0; clock::monotonic() < deadline && steps < TAB_STEPS_PER_SIDE; ++steps) {
            const actions::KeyRows heard = walk.press(key);
            if (heard.stood_down) return false;
            std::string menu_text;
            for (const std::string& row : heard.rows) {
                menu_text = text::lower(row);
                if (is_equipment_tab(menu_text)) return true;
            }
            if (!menu_text.empty()) {
                if (menu_text == last_seen) break;  // the cursor stopped: this side is exhausted
                last_seen = menu_text;
            }
        }
    }
    return false;
}

bool wear_from_bag_locked(const std::string& item_name, const std::string& target) {
    if (!nav_to_equipment_tab()) {
        logger::log("repair", "could not open the equipment bag tab to wear " + text::repr(item_name));
        return false;
    }
    std::optional<std::string> first_row;
    actions::RowWalk walk({.key = "down", .sleep = BAG_STEP});
    for (int i = 0; i < WEAR_ROWS_MAX; ++i) {
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) return false;
        if (heard.silent()) continue;
        const std::string& row = heard.first();  // only the earliest row belongs to this press
        const std::string low = text::lower(row);
        if (low.find("about to damage") != std::string::npos || low.find("is damaged") != std::string::npos) continue;
        if (norm_repair_name(low.substr(0, low.find(';'))).find(target) != std::string::npos) {
            logger::log("repair", "wearing " + text::repr(item_name) + " from bag line " + text::repr(row));
            keyboard::keypress("enter");
            clock::sleep(0.8);
            return true;
        }
        if (!first_row) {
            first_row = row;
        } else if (row == *first_row) {
            break;  // wrapped round
        }
    }
    logger::log("repair", text::repr(item_name) + " not found in the equipment category");
    return false;
}

bool wear_from_bag(const std::string& item_name) {
    const std::string target = norm_repair_name(item_name);
    if (target.empty()) return false;
    TypingHold typing;
    QueryHold query;
    auto pause = shared_state::background_paused();
    WalkHold walk;
    return wear_from_bag_locked(item_name, target);
}

CORVEL_HOOK(wear_from_bag_hook, bool(const std::string&), [](const std::string& item) { return wear_from_bag(item); })

}  // namespace corvel::repair
