// The grocer: pet food and repair tools, in one visit. Like the pharmacy, but an order refused for
// money steps down (a quarter, then one) instead of being dropped, and a confirmed sale debits the
// purse. Names are the shop's lower-case names, in and out.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "shared_state/errands.h"
#include "actions/find_object.h"
#include "actions/menus.h"
#include "actions/quantity_entry.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/text.h"
#include "config/config.h"
#include "items/bag_load.h"
#include "items/holds.h"
#include "keyboard/keyboard.h"
#include "purse/purse.h"
#include "shared_state/abort_pump.h"
#include "shared_state/game_recovery.h"
#include "shops/counter_steps.h"
#include "shops/counters.h"
#include "speech/waiters.h"

namespace corvel::shops {

namespace {

using detail::heard;
using detail::tell;

constexpr const char* GROCER_TAG = "grocer";
constexpr double GROCER_BUDGET = 120.0;
constexpr long long GROCER_LADDER_NONE = 99;
constexpr const char* GROCER_OVERWEIGHT = "^overweight$";
constexpr const char* GROCER_REJECTION = "enter the quantity correctly|incorrect";
constexpr const char* GROCER_POOR = R"(not enough\s+\w+)";

void glog(const std::string& message, const std::optional<std::string>& speak = std::nullopt) {
    tell(GROCER_TAG, message, speak);
}

void grocer_press(std::string_view key, double pause) {
    if (shared_state::errand_ends()) return;  // no key goes into a respawn menu or a relaunching game
    keyboard::keypress(key);
    clock::sleep(pause);
}

struct GrocerVisit : detail::ListWalk {
    detail::Remaining remaining;
    std::vector<std::string> name_order;
    std::map<std::string, long long> afford;  // the step-down ladder, per call
    ItemCounts bought;
};

// The order for `matched` sized to the bag and the purse; none when it is dropped before any key.
std::optional<long long> size_grocer_order(GrocerVisit& v, const std::string& name) {
    long long want = v.remaining.qty(name);
    if (const std::optional<long long> room = items::bag_headroom(); room && want > *room) {
        glog(fmt::format("want {} {} but the bag only has room for about {} -- buying {}", want, name, *room, *room));
        want = *room;
    }
    if (want < 1) {
        glog(fmt::format("no room in the bag for {} -- skipping it and capping it so the trip cannot re-book", name),
             fmt::format("The bag is too full to buy {}.", name));
        items::note_bag_capped({name});
        v.remaining.drop(name);
        return std::nullopt;
    }
    long long can = want;
    try {
        can = purse::affordable(name, want);
    } catch (const std::exception&) {
        can = want;
    }
    if (can < want) {
        std::optional<long long> unit, bal;
        try {
            unit = purse::price_of(name);
            bal = purse::balance();
        } catch (const std::exception&) {
            bal.reset();
        }
        if (can < 1) {
            glog(fmt::format("cannot afford a single {}: it costs {} Arnebia and the character holds {}. Skipping it rather "
                             "than opening a dialog the game will refuse.",
                             name, detail::number_or_none(unit), detail::number_or_none(bal)),
                 fmt::format("Not enough Arnebia for {}.", name));
            items::note_bag_capped({name}, "money");
            v.remaining.drop(name);
            return std::nullopt;
        }
        glog(fmt::format("{}: wanted {} but the purse covers {} ({} Arnebia at {} each) \u2014 ordering {}. A full order "
                         "would be refused outright and we would come home with none.",
                         name, want, can, detail::number_or_none(bal), detail::number_or_none(unit), can));
        want = can;
    }
    v.remaining.set(name, want);
    return want;
}

// A money refusal: a smaller order while the ladder allows one, else the item is capped for money.
void grocer_money_refusal(GrocerVisit& v, const std::string& name, long long want) {
    keyboard::escape_quantity();
    const auto ladder = v.afford.find(name);
    const std::optional<long long> less =
        grocer_smaller_order(want, ladder == v.afford.end() ? GROCER_LADDER_NONE : ladder->second);
    if (!less) {
        keyboard::escape_quantity();
        items::note_bag_capped({name}, "money");
        glog(fmt::format("the shop refused {}: NOT ENOUGH CURRENCY. This shop is priced in Arnebia, not gold, and the "
                         "character cannot afford even ONE. Capping it so the bot stops walking here for something it "
                         "cannot pay for; the character needs Arnebia.",
                         name),
             fmt::format("Not enough Arnebia for {}.", name));
        v.remaining.drop(name);
        return;
    }
    try {
        keyboard::escape_quantity();
        clock::sleep(0.4);
    } catch (const std::exception&) {
        // The next row's press finds out whether the dialog is still in front.
    }
    v.afford[name] = *less;
    v.remaining.set(name, *less);
    glog(fmt::format("the shop refused {} {}: NOT ENOUGH CURRENCY (this shop is priced in Arnebia, not gold). Asking for {} "
                     "instead \u2014 a smaller load beats coming home empty.",
                     want, name, *less),
         fmt::format("Too expensive. Trying {}.", *less));
    v.fresh_rows();
}

enum class GrocerStep { next, leave };

GrocerStep place_grocer_order(GrocerVisit& v, const std::string& name, long long want) {
    const std::string qty = std::to_string(want);
    glog(fmt::format("cursor on '{}'; buying {}", name, qty), fmt::format("Buying {}.", name));
    const double pressed_at = clock::monotonic();
    keyboard::keypress("enter");
    const bool prompted = heard(actions::QTY_PROMPT, 6.0, speech::lookback_since_press(pressed_at, 1.5));
    if (shared_state::errand_ends()) return GrocerStep::leave;
    if (!prompted) {
        glog(fmt::format("quantity dialog never appeared for {}", name));
        grocer_press("esc", 0.3);
        return GrocerStep::next;
    }
    clock::sleep(0.15);
    const double qty_checkpoint = clock::monotonic();
    if (!actions::type_quantity(qty)) {
        if (shared_state::errand_ends()) return GrocerStep::leave;
        glog(fmt::format("could not enter a quantity for {} \u2014 ending the trip rather than pressing keys into an open "
                         "dialog",
                         name),
             "Cannot type the quantity. Leaving the shop.");
        return GrocerStep::leave;
    }
    if (shared_state::errand_ends()) return GrocerStep::leave;  // the verdict waits would hold up the recovery
    if (heard(GROCER_REJECTION, 1.5, 0.5)) {
        glog(fmt::format("quantity rejected for {}; ESC and retry", name));
        grocer_press("esc", 0.3);
        v.fresh_rows();
        return GrocerStep::next;
    }
    // A money line right after the typing, before the confirmation wait buries it in the look-back.
    const bool poor = heard(GROCER_POOR, 0.1, 3.0);
    if (heard(detail::confirmation_pattern(name), 4.0, 1.5)) {
        v.bought[name] = want;
        try {
            purse::spend(name, want);
        } catch (const std::exception&) {
            // The balance is heard again at the next bag look.
        }
        glog(fmt::format("confirmed buy of {} {}", qty, name));
        v.remaining.drop(name);
        return GrocerStep::next;
    }
    const bool overweight = heard(GROCER_OVERWEIGHT, 10.0, 2.0);
    if (!overweight && detail::echo_heard(qty_checkpoint, qty, name)) {
        v.bought[name] = want;
        glog(fmt::format("the game echoed the order back \u2014 counting {} {} as bought (a completed sale is silent after "
                         "the echo)",
                         qty, name));
    } else if (poor || heard(GROCER_POOR, 0.1, 6.0)) {
        // Money before weight: with both lines heard the order failed for money.
        grocer_money_refusal(v, name, want);
        return GrocerStep::next;
    } else if (overweight) {
        keyboard::escape_quantity();
        items::note_bag_capped({name});
        glog(fmt::format("the shop refused {} (overweight) -- capping it until the bag has room", name),
             fmt::format("No room for {}. Clear the bag.", name));
    } else {
        glog(fmt::format("NO confirmation for {} -- the game never named it back, so the order did not go through; not "
                         "counting it",
                         name),
             fmt::format("{} did not buy.", name));
    }
    v.remaining.drop(name);
    return GrocerStep::next;
}

void grocer_scan(GrocerVisit& v) {
    const double deadline = clock::monotonic() + GROCER_BUDGET;
    while (!v.remaining.empty() && clock::monotonic() < deadline) {
        shared_state::check_abort();
        if (shared_state::errand_ends()) return;  // a death or a relaunch owns the keys: leave the list to it
        bool over = false;
        const std::string line = v.next_row(GROCER_TAG, over);
        if (over) return;
        if (line.empty()) continue;
        const std::optional<std::string> matched = detail::first_remaining_match(v.name_order, v.remaining, line);
        if (!matched) continue;
        if (detail::row_price_forbids(GROCER_TAG, *matched, line, v.remaining)) continue;
        const std::optional<long long> want = size_grocer_order(v, *matched);
        if (!want) continue;
        if (place_grocer_order(v, *matched, *want) == GrocerStep::leave) return;
    }
}

}  // namespace

ItemCounts buy_from_grocer(const WantList& items, const std::optional<std::string>& npc_name) {
    const shared_state::ErrandToken errand;  // its keys end at a death or a relaunch, whoever called it
    if (items.empty()) return {};
    WantList order;
    for (const auto& [name, qty] : items) {
        const std::string key = text::lower(text::strip(name));
        if (std::none_of(order.begin(), order.end(), [&](const auto& e) { return e.first == key; }))
            order.emplace_back(key, qty);
    }
    const std::string npc =
        text::strip(npc_name && !text::strip(*npc_name).empty() ? *npc_name : config::get("grocer_npc", GROCER_NPC_DEFAULT));
    if (detail::counter_stands_down(GROCER_TAG, "the grocer visit")) return {};
    if (!actions::find_object(npc, 10, 15.0, std::string("npc"))) {
        // A search a death cut short found nothing out about the grocer: no hold on it.
        if (detail::counter_stands_down(GROCER_TAG, "the grocer visit")) return {};
        glog("grocer not found", "Grocer not found.");
        items::note_grocer_unreachable();
        return {};
    }
    grocer_press("enter", 0.5);
    const std::string menu = text::strip(config::get("grocer_buy_menu", "Purchase"));
    if (!actions::menu_search(menu, "s", 50, "enter")) {
        glog(fmt::format("could not select grocer menu option '{}'", menu), fmt::format("Could not find {} option.", menu));
        actions::ensure_in_the_world("after the grocer menu failed");
        return {};
    }
    clock::sleep(0.5);
    GrocerVisit v;
    v.remaining.items = order;
    v.name_order = longest_first(order);
    glog(fmt::format("grocer buy starting; needed={}", detail::names_repr(v.remaining.names())),
         fmt::format("Grocer: {} items to buy.", order.size()));
    detail::FocusPauseCleared focus;
    grocer_scan(v);
    if (detail::counter_stands_down(GROCER_TAG, fmt::format("the grocer buy ({} of {} bought)", v.bought.size(), order.size())))
        return v.bought;
    detail::leave_counter("grocer");
    glog(fmt::format("grocer buy done; got {} of {}", v.bought.size(), order.size()),
         fmt::format("Grocer done. {} of {} bought.", v.bought.size(), order.size()));
    return v.bought;
}

}  // namespace corvel::shops
