#pragma once
// The "overweight" handler a farm script switches on: the game speaks the one word both for a pickup
// refused in the field with a full bag and for a shop or storehouse order that would not fit. Inside
// the shop quantity window (actions/shop_quantity.h) it is recorded as that order's refusal; outside
// it the full-bag decision applies.
//
//   items::enable_clearbag();                  // one handler, however often it is called
//   const auto order = actions::begin_quantity_order();
//   ... the storehouse answers "overweight" ...
//   actions::order_was_refused(order);         // true
//
// Off at load; the per-run reset leaves the switch as it is.
#include <optional>

namespace corvel::items {

inline constexpr const char* OVERWEIGHT_PATTERN = "^overweight$";

void enable_clearbag();
void disable_clearbag();
bool clearbag_enabled();

// The full-bag decision for an "overweight" outside a shop dialog: book the bag-clearing errand or
// end the session; `announce` lets a quit say itself.
void bag_full_response(bool announce);
// The bag's room left in load units; none before any load reading.
std::optional<long long> bag_headroom();

}  // namespace corvel::items
