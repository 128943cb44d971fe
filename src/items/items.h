#pragma once
// Items, bag and market, as the run start resets them.
//
//   items::reset_bag_load_state();
//
// Not built yet: items/standin.cpp keeps nothing, so there is nothing to reset.

namespace corvel::items {

// The bag load, its warned flag and full-since time, the deposit flags, the money cap and the
// bag-capped items.
void reset_bag_load_state();

}  // namespace corvel::items
