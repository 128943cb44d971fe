// The storehouse's take and deposit: the NPC, its "item storage" or "deposit item" row, a walk down
// the list to the first row naming the item, a quantity, and the game's answer.
#include <algorithm>
#include <string>

#include "actions/quantity_entry.h"
#include "actions/row_walk.h"
#include "actions/shop_quantity.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/regex.h"
#include "items/npc_menu.h"
#include "items/trade.h"
#include "shared_state/shared_state.h"
#include "speech/speech.h"

namespace corvel::items {

namespace {

namespace nm = npc_menu;

constexpr double ROW_OPEN_PAUSE = 0.5;
constexpr double AFTER_ROW_ENTER = 0.3;
constexpr double PROMPT_WAIT = 3.0, PROMPT_LOOKBACK = 1.5;
constexpr const char* TAKE_REFUSAL = "enter the quantity correctly|incorrect";
constexpr double REFUSAL_WAIT = 1.5, REFUSAL_LOOKBACK = 0.5;
constexpr const char* DEPOSITED = "deposited";
constexpr double DEPOSITED_WAIT = 5.0;

constexpr int TAKE_PRESSES = 50, DEPOSIT_PRESSES = 100;
constexpr double TAKE_SLEEP = 0.3, DEPOSIT_SLEEP = 0.25;

// The dialog holds the game's focus for its length: a focus pause in the middle of it would freeze
// the run inside the quantity box. Set again however the call ends.
struct FocusPauseOff {
    FocusPauseOff() { shared_state::suppress_focus_pause.clear(); }
    ~FocusPauseOff() { shared_state::suppress_focus_pause.set(); }
    FocusPauseOff(const FocusPauseOff&) = delete;
    FocusPauseOff& operator=(const FocusPauseOff&) = delete;
};

// The walk has no end of its own but its presses: a row the key drew that names the item ends it.
bool walk_to(const Regex& item, int presses, double sleep) {
    bool found = false;
    actions::walk_rows({.key = "s", .sleep = sleep}, presses, [&](const actions::KeyRows& heard) {
        for (const std::string& row : heard.rows) found = found || item.search(row).has_value();
        return !found;
    });
    return found;
}

// Every ending with the list open: the box is gone (answered, or escaped by the typing that failed),
// so the list and the keeper's menu under it are what the flow knows is open.
void close_list_and_menu() { (void)actions::hand_back_the_keyboard(2, "closing the storehouse"); }

Regex item_matcher(const std::string& item_name) { return Regex(regex_escape(item_name), Regex::IGNORECASE); }

// The dialog's prompt answering an Enter pressed at `pressed_at`.
bool quantity_prompt(double pressed_at) {
    return speech::wait_for(actions::QTY_PROMPT, PROMPT_WAIT, Regex::IGNORECASE,
                            speech::lookback_since_press(pressed_at, PROMPT_LOOKBACK))
        .has_value();
}

}  // namespace

namespace unpaused {

bool take_from_storage(const std::string& item_name, long long qty) {
    if (!nm::find_npc(STORAGE_NPC, true)) {
        nm::say("Storage NPC not found");
        return false;
    }
    FocusPauseOff focus;
    nm::open_plain();
    if (!nm::choose_row("item storage")) {
        nm::say("Could not open item storage");
        nm::press("esc");
        return false;
    }
    clock::sleep(ROW_OPEN_PAUSE);
    const auto give_up = [&] {
        close_list_and_menu();
        nm::say("Could not take " + item_name + " from storage");
        return false;
    };
    if (!walk_to(item_matcher(item_name), TAKE_PRESSES, TAKE_SLEEP)) return give_up();

    // The storehouse answers a take that does not fit the bag with a late "overweight", which the
    // full-bag handler records against the orders begun before it.
    const actions::QuantityOrderToken order = actions::begin_quantity_order();
    const double pressed_at = clock::monotonic();
    nm::press("enter");
    clock::sleep(AFTER_ROW_ENTER);
    if (!quantity_prompt(pressed_at)) return give_up();  // no box spoke: the list and the menu are open
    if (!actions::type_quantity(nm::quantity_text(qty))) {
        nm::say("Could not type the quantity for " + item_name);
        return give_up();
    }
    const bool refused_now =
        speech::wait_for(TAKE_REFUSAL, REFUSAL_WAIT, Regex::IGNORECASE, REFUSAL_LOOKBACK).has_value();
    if (!refused_now && !actions::order_was_refused(order)) {
        // A take the storehouse served closes its list and its menu itself.
        (void)actions::hand_back_the_keyboard(0, "after a take from storage");
        nm::say("Took " + item_name + " from storage");
        return true;
    }
    return give_up();
}

bool deposit_to_storage(const std::string& item_name, long long qty) {
    if (!nm::find_npc(STORAGE_NPC, true)) {
        nm::say("Storage NPC not found");
        return false;
    }
    FocusPauseOff focus;
    nm::open_plain();
    if (!nm::choose_row("deposit item")) {
        nm::say("Could not open deposit menu");
        nm::press("esc");
        return false;
    }
    clock::sleep(ROW_OPEN_PAUSE);
    const auto give_up = [&] {
        close_list_and_menu();
        nm::say(item_name + " not found in bag to deposit");
        return false;
    };
    if (!walk_to(item_matcher(item_name), DEPOSIT_PRESSES, DEPOSIT_SLEEP)) return give_up();

    const double pressed_at = clock::monotonic();
    nm::press("enter");
    clock::sleep(AFTER_ROW_ENTER);
    if (!quantity_prompt(pressed_at)) return give_up();  // no box spoke: the list and the menu are open
    const double typed_at = clock::monotonic();
    if (!actions::type_quantity(nm::quantity_text(qty))) {
        nm::say("Could not type the quantity for " + item_name);
        return give_up();
    }
    // "deposited" is usually the very answer that proved the number went in: the lines since the
    // typing began count, not only those still to come.
    const double since_typing = std::max(1e-3, clock::monotonic() - typed_at);
    const bool confirmed = speech::wait_for(DEPOSITED, DEPOSITED_WAIT, Regex::IGNORECASE, since_typing).has_value();
    if (!confirmed) return give_up();
    close_list_and_menu();  // a deposit leaves the list open on the bag, the keeper's menu under it
    nm::say("Deposited " + item_name);
    return true;
}

}  // namespace unpaused

bool take_from_storage(const std::string& item_name, long long qty) {
    return shared_state::paused_background(unpaused::take_from_storage)(item_name, qty);
}
bool deposit_to_storage(const std::string& item_name, long long qty) {
    return shared_state::paused_background(unpaused::deposit_to_storage)(item_name, qty);
}

}  // namespace corvel::items
