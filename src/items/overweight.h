#pragma once
// The game's one word "overweight": in the field a refused pickup (the bag is full), inside a shop's
// quantity window a refused order (actions/shop_quantity.h). The handler tells the two apart: a shop
// refusal is recorded for the order that asked (actions::order_was_refused) and nothing else
// happens; a field one applies the full-bag decision (items/bag_load.h) with the quit announced.
//
//   items::enable_clearbag();                      // a farm script, a chain farm at its start
//   items::handle_overweight();                    // what the handler does with each line
//   items::disable_clearbag();
//
// The handler runs on the speech push thread and never waits.
#include <memory>

namespace corvel::items {

inline constexpr const char* OVERWEIGHT_PATTERN = "^overweight$";

// Switches the handler on: any handler of the pattern text is removed first (by its text, so one
// registered by anyone else goes too), then one is added. Twice leaves one.
void enable_clearbag();
// Switches it off and removes it (by its text); harmless when off.
void disable_clearbag();
bool clearbag_enabled();
// One "overweight" line: nothing while switched off; a refusal inside the shop window; otherwise
// the full-bag decision with announce.
void handle_overweight();

}  // namespace corvel::items
