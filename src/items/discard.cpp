#include "items/discard.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "actions/bag_tabs.h"
#include "actions/coordination.h"
#include "actions/quantity_entry.h"
#include "actions/row_walk.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/text.h"
#include "health/bag_lines.h"
#include "items/bag_guard.h"
#include "items/capacity.h"
#include "items/items.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speech/speech.h"
#include "shared_state/errands.h"

namespace corvel::items {

namespace {

struct Hit {
    std::string name;  // lower-cased, as the bag line gave it
    long long count = 0;
};

void xlog(const std::string& message, const logger::Speak& speak = {}) {
    quietly("bag", "discard line", [&] { logger::log("bag", message, speak); });
}

// Walks "All items" from its start to the first listed stack with a count; nullopt at the wrap,
// the end of the walk, death recovery or low HP.
std::optional<Hit> find_hit(const std::set<std::string>& discard) {
    std::optional<std::string> first;
    actions::RowWalk walk({.key = "down", .sleep = DISCARD_ROW_STEP, .stands_down = shared_state::is_death_recovering});
    for (int row = 0; row < DISCARD_ROWS_PER_WALK; ++row) {
        if (shared_state::is_death_recovering()) return std::nullopt;
        if (row % 5 == 0 && !hp_ok_for_bag()) return std::nullopt;
        shared_state::check_abort();
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) return std::nullopt;
        if (heard.silent()) continue;
        const std::string& line = heard.first();
        const std::string low = text::lower(line);
        if (!first) {
            first = low;
        } else if (low == *first) {
            return std::nullopt;  // the list came round
        }
        const std::optional<health::BagLine> bag_row = health::parse_bag_line(line);
        if (!bag_row) continue;
        if (bag_row->count > 0 && discard.count(normalise_capacity_item_name(bag_row->name)))
            return Hit{bag_row->name, bag_row->count};
    }
    return std::nullopt;
}

// The quantity box is gone once the game answered its number, and the bag bar walks with nothing
// open: no layer is known to be open, and what may still be in front (a refusal the game holds up,
// the bag a caller opened) is closed with a probe of the world before each Escape.
void hand_back_the_keyboard() { (void)actions::hand_back_the_keyboard(0, "after the bag discard"); }

long long discard_transactions(const std::set<std::string>& discard, long long max_items) {
    long long destroyed = 0;
    for (long long t = 0; t < max_items; ++t) {
        if (shared_state::is_death_recovering() || !hp_ok_for_bag()) break;
        if (!actions::nav_to_items_tab_hook()(4.0) || !actions::nav_to_subcategory_hook()(DISCARD_SUBCATEGORY, 4.0)) break;
        const std::optional<Hit> hit = find_hit(discard);
        if (!hit) break;
        const std::string quoted = text::repr(hit->name);
        const double pressed_at = clock::monotonic();
        keyboard::keypress(DISCARD_CHORD);
        if (!speech::wait_for(actions::QTY_PROMPT, 3.0, Regex::IGNORECASE, speech::lookback_since_press(pressed_at, 1.5))) {
            xlog(fmt::format("discard: no quantity prompt for {} \u2014 stopping the discard pass", quoted));
            break;
        }
        const double typed_at = clock::monotonic();
        if (!actions::type_quantity(std::to_string(hit->count))) break;  // it escaped its box itself
        // A rejection is often the very line that proved the number went in: it counts from the
        // moment the typing began, or a refused stack would be counted as destroyed.
        const double lookback = std::max(0.001, clock::monotonic() - typed_at);
        if (speech::wait_for(DISCARD_REJECTED, 1.0, Regex::IGNORECASE, lookback)) {
            xlog(fmt::format("discard: the game rejected quantity {} for {} \u2014 skipping it", hit->count, quoted));
            hand_back_the_keyboard();
            continue;
        }
        ++destroyed;
        xlog(fmt::format("discarded all {} {} ({} stacks so far)", hit->count, quoted, destroyed));
        hand_back_the_keyboard();
        clock::sleep(0.3);
    }
    return destroyed;
}

}  // namespace

long long discard_configured_items(long long max_items) {
    const std::set<std::string> discard = capacity_lists().discard;
    if (discard.empty()) return 0;
    if (refuse_if_no_world("the bag discard")) return 0;
    long long destroyed = 0;
    {
        // The pass's keys and its quantity boxes are its own until the last Escape.
        auto pause = shared_state::background_paused();
        shared_state::suppress_focus_pause.clear();
        auto finish = [] {
            shared_state::suppress_focus_pause.set();
            hand_back_the_keyboard();
        };
        try {
            destroyed = discard_transactions(discard, max_items);
        } catch (...) {
            try {
                finish();
            } catch (...) {
                // the error already on its way out is the one the caller must see
            }
            throw;
        }
        finish();
    }
    if (destroyed > 0)
        xlog(fmt::format("discard pass done \u2014 {} stacks destroyed", destroyed),
             {.also_speak = true, .speak_text = fmt::format("Discarded {} kinds of loot.", destroyed)});
    return destroyed;
}

}  // namespace corvel::items
