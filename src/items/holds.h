#pragma once
// What a restock trip must not repeat: shops on hold after they could not be reached, items capped
// because the bag could not hold them (room) or the purse could not pay them (money), and the items
// the storehouse was found not to hold. The shop flows record these, the restock plan reads them,
// the bag-load bookkeeping lifts the room caps.
//
//   items::note_pharmacy_unreachable();              // potion shortages start no trip for 10 min
//   items::note_bag_capped({"Pet Rice Roll"});       // room: the full-bag notice, once
//   items::note_bag_capped({"Large Red Potion"}, "money");
//   items::clear_bag_capped("12 units free again");  // room caps go, money caps stay
//
// Names are kept trimmed and lower-cased. Every single set operation and every store of a hold's end
// or a flag is atomic on its own (a leaf mutex or an atomic); nothing is held across a call out.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::items {

inline constexpr double HOLD_MIN_SECS = 60.0;

// Start (or restart) a hold of max(60, setting) seconds and log it.
void note_grocer_unreachable();    // grocer_unreachable_hold, default 1800
void note_pharmacy_unreachable();  // pharmacy_unreachable_hold, default 600
void note_storage_unreachable();   // storage_unreachable_hold, default 1800
bool grocer_on_hold();
bool pharmacy_on_hold();
bool storage_on_hold();

// Caps the names. reason "room" (the full-bag notice, once until the caps are lifted), "money" (also
// a money cap; kept bookable while shard selling is set and untried), anything else: capped silently.
void note_bag_capped(const std::vector<std::string>& names, std::string_view reason = "room");
// Lifts the room caps (money caps stay) and re-arms the full-bag notice; nothing when none is capped.
void clear_bag_capped(std::string_view why = {});

// The item key the caps and the storehouse memory use: trimmed and lower-cased.
std::string cap_key(std::string_view name);

bool bag_capped(std::string_view name);
bool money_capped(std::string_view name);
std::set<std::string> bag_capped_names();
std::set<std::string> money_capped_names();
// Takes names out of both sets (a sale paid for them).
void uncap(const std::vector<std::string>& names);
// The restock reset empties the room caps; the bag-load reset empties the money caps.
void forget_bag_caps();
void forget_money_caps();
bool bag_capped_told();
void set_bag_capped_told(bool on);

// The restock trip went to sell shards to raise money.
bool sell_to_fund_tried();
void set_sell_to_fund_tried(bool on);

// Items the storehouse was found not to hold.
void note_storage_absent(std::string_view name);
bool storage_absent(std::string_view name);
std::set<std::string> storage_absent_names();
void forget_storage_absent();

namespace detail {
// The three hold ends (monotonic seconds; 0 = never held).
double grocer_hold_until();
double pharmacy_hold_until();
double storage_hold_until();
// Tests: every hold, cap, flag and memory back to its load value.
void reset_all();
}  // namespace detail

}  // namespace corvel::items
