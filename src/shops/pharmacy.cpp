// The pharmacy: one visit buys the whole order of potions. Its list stays open between orders; each
// order is sized to the bag's room and the purse before it is typed, and counted only when the game
// named it back or echoed it.
#include <fmt/format.h>

#include <algorithm>

#include "shared_state/errands.h"
#include "actions/find_object.h"
#include "actions/menus.h"
#include "actions/quantity_entry.h"
#include "actions/world_check.h"
#include "actions/shop_quantity.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "health/potion_counts.h"
#include "items/bag_load.h"
#include "items/holds.h"
#include "keyboard/keyboard.h"
#include "base/quiet.h"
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

constexpr const char* PHARMACY_TAG = "pharmacy";
constexpr double PHARMACY_BUDGET = 120.0;
constexpr const char* PHARMACY_OVERWEIGHT = "^overweight$";
constexpr const char* PHARMACY_REJECTION = "enter the quantity correctly|incorrect";
constexpr const char* PHARMACY_POOR = R"(not enough\s+\w+)";

void plog(const std::string& message, const std::optional<std::string>& speak = std::nullopt) {
    tell(PHARMACY_TAG, message, speak);
}

void pharmacy_press(std::string_view key, double pause) {
    if (shared_state::errand_ends()) return;  // no key goes into a respawn menu or a relaunching game
    keyboard::keypress(key);
    clock::sleep(pause);
}

// The purse's word on an order; a purse that cannot answer has no opinion.
long long purse_covers(const std::string& name, long long wanted) {
    try {
        return purse::affordable(name, wanted);
    } catch (const std::exception&) {
        return wanted;
    }
}

struct PharmacyVisit : detail::ListWalk {
    detail::Remaining remaining;
    std::vector<std::string> name_order;
    double per_item = 0.0;
    double item_deadline = 0.0;
    bool refused_for_room = false;
    ItemCounts bought;
};

// Sizes the order for `matched` to the bag and the purse; none when it is dropped before any key.
std::optional<long long> size_pharmacy_order(PharmacyVisit& v, const std::string& matched, bool& known_fits) {
    long long want = v.remaining.qty(matched);
    const std::optional<long long> room = items::bag_headroom();
    known_fits = room.has_value();
    if (room && want > *room) {
        plog(fmt::format("want {} {} but the bag only has room for about {} \u2014 buying {}", want, matched, *room, *room));
        want = *room;
    }
    if (want < 1) {
        v.refused_for_room = true;
        plog(fmt::format("no room in the bag for {} \u2014 skipping it", matched), "The bag is too full to buy more potions.");
        v.remaining.drop(matched);
        return std::nullopt;
    }
    const long long can = purse_covers(matched, want);
    if (can < want) {
        std::optional<long long> unit, bal;
        try {
            unit = purse::price_of(matched);
            bal = purse::balance();
        } catch (const std::exception&) {
            unit.reset();
            bal.reset();
        }
        if (can < 1) {
            plog(fmt::format("cannot afford a single {}: {} Arnebia each against {} on hand. Skipping it rather than "
                             "opening a dialog the game refuses.",
                             matched, detail::number_or_none(unit), detail::number_or_none(bal)),
                 fmt::format("Not enough Arnebia for {}.", matched));
            items::note_bag_capped({matched}, "money");
            v.remaining.drop(matched);
            return std::nullopt;
        }
        plog(fmt::format("{}: wanted {} but the purse covers {} ({} Arnebia at {} each) \u2014 ordering {}, because a full "
                         "order gets refused whole and we come home with none.",
                         matched, want, can, detail::number_or_none(bal), detail::number_or_none(unit), can));
        want = can;
    }
    v.remaining.set(matched, want);
    return want;
}

enum class PharmacyStep { next, leave };

// Places the sized order and judges what the game said.
PharmacyStep place_pharmacy_order(PharmacyVisit& v, const std::string& matched, long long want, bool known_fits) {
    const std::string buy_qty = std::to_string(want);
    const actions::QuantityOrderToken token = actions::begin_quantity_order();
    plog(fmt::format("cursor on '{}'; buying {}", matched, buy_qty), fmt::format("Buying {} {}.", buy_qty, matched));
    const double pressed_at = clock::monotonic();
    keyboard::keypress("enter");
    const bool prompted = heard(actions::QTY_PROMPT, 6.0, speech::lookback_since_press(pressed_at, 1.5));
    if (shared_state::errand_ends()) return PharmacyStep::leave;
    if (!prompted) {
        plog(fmt::format("quantity dialog never appeared for {}", matched));
        pharmacy_press("esc", 0.3);
        return PharmacyStep::next;
    }
    clock::sleep(0.15);
    const double qty_checkpoint = clock::monotonic();
    {
        actions::ShopQuantityDialog window;
        if (!actions::type_quantity(buy_qty)) {
            if (shared_state::errand_ends()) return PharmacyStep::leave;
            plog(fmt::format("could not enter a quantity for {} \u2014 ending the trip rather than pressing keys into an "
                             "open dialog",
                             matched),
                 "Cannot type the quantity. Leaving the shop.");
            return PharmacyStep::leave;
        }
        if (shared_state::errand_ends()) return PharmacyStep::leave;  // the verdict waits would hold up the recovery
        if (heard(PHARMACY_OVERWEIGHT, 1.5, 0.5)) {
            keyboard::escape_quantity();
            clock::sleep(0.3);
            v.refused_for_room = true;
            const long long smaller = want / 2;
            if (smaller >= std::max<long long>(1, config::get_int("restock_min_buy", 10))) {
                v.remaining.set(matched, smaller);
                plog(fmt::format("{} {} will not fit in the bag \u2014 trying {} instead", buy_qty, matched, smaller));
                v.fresh_rows();
            } else {
                plog(fmt::format("the bag has no room for {} at all (down to {}) \u2014 skipping it. The bag needs clearing.",
                                 matched, buy_qty),
                     fmt::format("The bag is too full to buy more {}. It needs clearing.", matched));
                v.remaining.drop(matched);
            }
            return PharmacyStep::next;
        }
    }
    if (heard(PHARMACY_REJECTION, 1.5, 0.5)) {
        plog(fmt::format("quantity rejected for {}; ESC and retry", matched));
        pharmacy_press("esc", 0.3);
        v.fresh_rows();
        return PharmacyStep::next;
    }

    // The game refuses for money at once, and the judging below listens for up to 14 s before it asks:
    // a look-back of 8 s from there would never reach the refusal. So look now, at every line since
    // the typing began.
    const bool poor_early = heard(PHARMACY_POOR, 0.1, std::max(0.001, clock::monotonic() - qty_checkpoint));

    // Every purchase the game confirms comes off the purse at once, so the next order is sized to
    // what is left instead of the balance heard before this one.
    const auto count_it = [&] {
        v.bought[matched] = want;
        quietly("pharmacy", "take the purchase off the purse", [&] { purse::spend(matched, want); });
    };
    if (known_fits && detail::echo_heard(qty_checkpoint, buy_qty, matched)) {
        if (heard(PHARMACY_OVERWEIGHT, 2.0, 0.5)) {
            keyboard::escape_quantity();
            v.refused_for_room = true;
            plog(fmt::format("the game REFUSED {} despite the clamp -- not counting it", matched));
        } else {
            count_it();
            plog(fmt::format("echoed order for {} {} with room verified -- counted (fast path)", buy_qty, matched));
        }
    } else if (heard(detail::confirmation_pattern(matched), 4.0, 1.5)) {
        count_it();
        plog(fmt::format("confirmed buy of {} {}", buy_qty, matched));
    } else {
        const bool late = heard(PHARMACY_OVERWEIGHT, 10.0, 2.0);
        if (late || actions::order_was_refused(token)) {
            plog(fmt::format("the game REFUSED the order for {} \u2014 not counting it as bought (the bag has no room)", matched),
                 fmt::format("The shop refused. No room for {}.", matched));
            v.refused_for_room = true;
        } else if (detail::echo_heard(qty_checkpoint, buy_qty, matched)) {
            count_it();
            plog(fmt::format("the game echoed the order back \u2014 counting {} {} as bought (a completed sale is silent "
                             "after the echo)",
                             buy_qty, matched));
        } else if (poor_early || heard(PHARMACY_POOR, 0.1, 8.0)) {
            items::note_bag_capped({matched}, "money");
            plog(fmt::format("the shop refused {}: NOT ENOUGH CURRENCY. This shop is priced in Arnebia, and the character "
                             "cannot afford {} of them. Not walking back here for it \u2014 the character needs Arnebia.",
                             matched, buy_qty),
                 fmt::format("Not enough Arnebia for {}.", matched));
        } else {
            plog(fmt::format("NO confirmation for {} \u2014 the game never named it back, so the order did not go through; "
                             "not counting it",
                             matched),
                 fmt::format("{} did not buy.", matched));
        }
    }
    v.remaining.drop(matched);
    return PharmacyStep::next;
}

void pharmacy_loop(PharmacyVisit& v) {
    const double deadline = clock::monotonic() + PHARMACY_BUDGET;
    while (!v.remaining.empty() && clock::monotonic() < deadline) {
        shared_state::check_abort();
        if (shared_state::errand_ends()) return;  // a death or a relaunch owns the keys: leave the list to it
        bool over = false;
        const std::string text = v.next_row(PHARMACY_TAG, over);
        if (over) return;  // the list stopped answering, or the cursor no longer moves
        if (text.empty()) continue;
        const std::optional<std::string> matched = detail::first_remaining_match(v.name_order, v.remaining, text);
        if (!matched) {
            if (clock::monotonic() > v.item_deadline && !v.remaining.empty()) {
                // The first of the order, not necessarily the one the list lacks: every potion gets a turn.
                const std::string skip = v.remaining.items.front().first;
                plog(fmt::format("gave {} its {:.0f}s and never found it in the list \u2014 moving on so the rest of the "
                                 "order still gets a turn",
                                 skip, v.per_item));
                v.remaining.drop(skip);
                v.item_deadline = clock::monotonic() + v.per_item;
                v.fresh_rows();
            }
            continue;
        }
        v.item_deadline = clock::monotonic() + v.per_item;
        if (detail::row_price_forbids(PHARMACY_TAG, *matched, text, v.remaining)) continue;
        bool known_fits = false;
        const std::optional<long long> want = size_pharmacy_order(v, *matched, known_fits);
        if (!want) continue;
        if (place_pharmacy_order(v, *matched, *want, known_fits) == PharmacyStep::leave) return;
    }
}

}  // namespace

ItemCounts buy_potions_from_pharmacy(const WantList& want_by_name, const std::string& npc_name) {
    const shared_state::ErrandToken errand;  // its keys end at a death or a relaunch, whoever called it
    if (want_by_name.empty()) return {};
    if (detail::counter_stands_down(PHARMACY_TAG, "the pharmacy visit")) return {};
    if (!actions::find_object(npc_name, 10, 15.0, std::string("npc"))) {
        // A search a death cut short found nothing out about the pharmacy: no hold on it.
        if (detail::counter_stands_down(PHARMACY_TAG, "the pharmacy visit")) return {};
        plog("pharmacy NPC not found", "Pharmacy NPC not found.");
        items::note_pharmacy_unreachable();
        return {};
    }
    pharmacy_press("enter", 0.5);
    const std::string option = text::strip(config::get("pharmacy_buy_menu", "Purchase Medicine"));
    if (!actions::menu_search(option, "s", 50, "enter")) {
        plog(fmt::format("could not select pharmacy menu option '{}'", option), fmt::format("Could not find {} option.", option));
        items::note_pharmacy_unreachable();
        // Whatever Enter opened, if anything: never a blind Escape, which in the world opens the game menu.
        actions::ensure_in_the_world("after the pharmacy menu failed");
        return {};
    }
    clock::sleep(0.5);
    PharmacyVisit v;
    v.remaining.items = want_by_name;
    v.name_order = longest_first(want_by_name);
    v.per_item = pharmacy_per_item(want_by_name.size());
    v.item_deadline = clock::monotonic() + v.per_item;
    plog(fmt::format("single-trip buy starting; needed={}", detail::order_repr(want_by_name)),
         fmt::format("Pharmacy: {} potions to buy.", want_by_name.size()));
    {
        detail::FocusPauseCleared focus;
        {
            // The order's echo ("200 Pet Large Blue Potion") reads like a count left after a drink.
            auto quiet = health::suppress_potion_announce();
            pharmacy_loop(v);
        }
        if (detail::counter_stands_down(PHARMACY_TAG, fmt::format("the pharmacy buy ({} of {} bought)", v.bought.size(),
                                                                  want_by_name.size())))
            return v.bought;
        detail::leave_counter("pharmacy");
        plog(fmt::format("single-trip buy done; got {} of {}", v.bought.size(), want_by_name.size()),
             fmt::format("Pharmacy done. {} of {} bought.", v.bought.size(), want_by_name.size()));
    }
    if (v.refused_for_room) {
        std::vector<std::string> names;
        for (const auto& [name, qty] : want_by_name) names.push_back(name);
        items::note_bag_capped(names);
    }
    return v.bought;
}

}  // namespace corvel::shops
