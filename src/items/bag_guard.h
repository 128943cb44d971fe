#pragma once
// The guards every bag walk asks before and while it stands in the bag: enough HP to stand still
// with the bag open, and a live world to press keys into.
//
//   if (items::refuse_if_no_world("the shard count")) return {};
//   if (step % 5 == 0 && !items::hp_ok_for_bag()) bail();
#include <string_view>

namespace corvel::items {

// True when HP is unknown (0 or less), min_hp (default 25000) is 0 or less, or HP is at least min_hp;
// any error answers true (an unreadable HP does not block the walk).
bool hp_ok_for_bag();

// True when the game shows no live world, so `what` must not press keys (session life says so; it
// logs the refusal itself).
bool refuse_if_no_world(std::string_view what);

}  // namespace corvel::items
