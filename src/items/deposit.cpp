#include "items/deposit.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "actions/coordination.h"
#include "actions/find_object.h"
#include "actions/menus.h"
#include "actions/quantity_entry.h"
#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "items/capacity.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speech/speech.h"
#include "shared_state/errands.h"

namespace corvel::items {

namespace {

std::atomic<bool>& storage_full_flag() {
    static std::atomic<bool>& f = *new std::atomic<bool>(false);
    return f;
}

void dlog(const std::string& message, const logger::Speak& speak = {}) {
    quietly("bag", "deposit line", [&] { logger::log("bag", message, speak); });
}

bool has_ascii_letter(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool qualifies(const std::string& name, const std::optional<std::set<std::string>>& only) {
    if (only) return only->count(normalise_capacity_item_name(name)) > 0;
    return !is_deposit_essential(name);
}

void esc_twice() {
    keyboard::keypress("esc");
    clock::sleep(0.2);
    keyboard::keypress("esc");
}

}  // namespace

bool deposit_storage_full() { return storage_full_flag().load(); }
void set_deposit_storage_full(bool on) { storage_full_flag().store(on); }

std::optional<std::string> deposit_one_loot(const std::string& npc_name, const std::optional<std::set<std::string>>& only) {
    if (!actions::find_object(npc_name, 10, 10.0, std::string("npc"))) return std::nullopt;
    // From the first Enter to the last Escape the keys are this menu's alone.
    auto pause = shared_state::background_paused();
    keyboard::keypress("enter");
    clock::sleep(0.5);
    if (!actions::menu_search("deposit item", "s", 50, "enter")) {
        keyboard::keypress("esc");
        return std::nullopt;
    }
    clock::sleep(0.5);
    std::optional<std::string> first;
    // Enter goes to the row under the cursor: the row this key made the game say, however late.
    actions::RowWalk walk({.key = "s", .sleep = 0.25});
    for (int press = 0; press < DEPOSIT_LIST_PRESSES; ++press) {
        shared_state::check_abort();
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) return std::nullopt;  // a death or a relaunch owns the keys now
        if (heard.silent()) continue;
        const std::string& line = heard.last();
        if (!first) {
            first = line;
        } else if (line == *first && press >= DEPOSIT_WRAP_FROM) {
            break;  // the list came round
        }
        const std::string name = deposit_row_name(line);
        if (!has_ascii_letter(name) || !qualifies(name, only)) continue;

        const double pressed_at = clock::monotonic();
        keyboard::keypress("enter");
        clock::sleep(0.3);
        if (!speech::wait_for(actions::QTY_PROMPT, 3.0, Regex::IGNORECASE, speech::lookback_since_press(pressed_at, 1.5))) {
            keyboard::keypress("esc");
            clock::sleep(0.3);
            continue;
        }
        const double typed_at = clock::monotonic();
        if (!actions::type_quantity(DEPOSIT_ALL)) break;
        // The confirmation is often the very line that proved the number went in: the lines since
        // the typing began count, not only those still to come.
        const double lookback = std::max(0.001, clock::monotonic() - typed_at);
        const bool deposited = speech::wait_for("deposited", 5.0, Regex::IGNORECASE, lookback).has_value();
        if (!deposited && text::contains(text::lower(speech::last_spoken()), "storage is full"))
            set_deposit_storage_full(true);
        // The box answered and went: the list and the keeper's menu are what is open, and these two
        // Escapes close them on either outcome. The close after the walk is for a walk that ends
        // with both still open; pressed here too, its two Escapes would open and shut the game menu.
        esc_twice();
        if (deposited) return name;
        return std::nullopt;
    }
    esc_twice();
    return std::nullopt;
}

long long deposit_loot_sweep(const std::string& npc_name, long long max_items,
                             const std::optional<std::set<std::string>>& only) {
    set_deposit_storage_full(false);
    long long count = 0;
    {
        shared_state::suppress_focus_pause.clear();
        struct FocusPauseBack {
            ~FocusPauseBack() { shared_state::suppress_focus_pause.set(); }
        } focus_back;
        for (long long i = 0; i < max_items; ++i) {
            if (shared_state::is_death_recovering()) break;
            const std::optional<std::string> name = deposit_one_loot(npc_name, only);
            if (!name || name->empty()) break;
            ++count;
            dlog(fmt::format("deposited all {} into storage ({} piles so far)", text::repr(*name), count));
            clock::sleep(0.3);
        }
    }
    dlog(fmt::format("deposit sweep done \u2014 {} loot piles moved to storage", count),
         {.also_speak = true, .speak_text = fmt::format("Deposited {} kinds of loot into storage.", count)});
    return count;
}

// A full storehouse is learned for the process (the game keeps it full from run to run).
CORVEL_STATE_RESETS("items", nullptr, [] { set_deposit_storage_full(false); })

}  // namespace corvel::items
