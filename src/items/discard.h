#pragma once
// The discard pass: destroys with the game's Shift+Delete every bag stack whose whole normalised name
// is on bag_discard_items, typing the exact count the game spoke for it (never a blanket number; a
// rejected number leaves the stack alone). Each transaction starts again from the items tab's "All
// items" and walks it from its start.
//
//   long long gone = items::discard_configured_items();
//
// The whole pass holds the menu pause (a potion key landing in the quantity box would change what is
// destroyed) and clears suppress_focus_pause; both come back, after a last Escape, however it ends.
namespace corvel::items {

inline constexpr int DISCARD_ROWS_PER_WALK = 300;
inline constexpr double DISCARD_ROW_STEP = 0.35;
inline constexpr const char* DISCARD_CHORD = "lshift+delete";
inline constexpr const char* DISCARD_SUBCATEGORY = "All items";
inline constexpr const char* DISCARD_REJECTED = "(?i)enter the quantity correctly|incorrect|not enough";

// The stacks destroyed. Nothing is pressed or logged when the list is empty.
long long discard_configured_items(long long max_items = 60);

}  // namespace corvel::items
