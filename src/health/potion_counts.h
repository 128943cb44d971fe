#pragma once
// The four standard potion counts, set absolutely from what the game says: every drink makes it speak
// the stack left ("164 Pet Large Red Potion", with " (restricted)" for a bound stack). The handler of
// those count lines keeps the counts, the run's tallies and the unanswered-press counter current.
//
//   auto counts = health::get_potion_counts();          // -1: never read
//   { auto quiet = health::suppress_potion_announce();   // a shop speaks "2 Large Red Potion" after a buy
//     buy(); }
//   health::update_potion_count_from_hotkey("mp", 12, true);   // a count the quick check heard itself
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"

namespace corvel::health {

// Counts keyed by potion slot; negative = never read.
struct PotionCounts {
    long long hp = -1, mp = -1, pet_hp = -1, pet_mp = -1;
    bool operator==(const PotionCounts&) const = default;
};

// Slot and configured name, in the order hp, mp, pet_hp, pet_mp (settings heal_item, mp_item,
// pet_heal_item, pet_mp_item, trimmed), read afresh on every call so every reader agrees.
using SlotNames = std::vector<std::pair<std::string, std::string>>;
SlotNames potion_names();

// "^(\d+)\s+(<names longest first, escaped, joined by |>)": group 1 the count, group 2 the name.
// No end anchor, so a trailing " (restricted)" still matches. Built at each call; start registers it.
std::string potion_announce_regex();
// The count line handler (on the agent's push thread).
void on_potion_announce(const RegexMatch& m);

// Stores a count the quick hotkey check heard through the same stack accounting; returns the usable
// total stored. The game speaks it only after the check's press drank, so the drink joins the run's
// tally as a count line's would (none for a count already heard: another pile speaking). Leaves the
// baselines alone.
long long update_potion_count_from_hotkey(std::string_view slot, long long count, bool restricted);
// A press of the red ("hp") or blue ("mp") potion's key made outside the health loop (the quick check),
// counted in the run's press tally beside the loop's own.
void count_potion_press(std::string_view slot);

// While one is open the count line handler ignores every line. A plain flag, not a depth: an inner
// guard that ends clears it for the outer one too.
class SuppressPotionAnnounce {
public:
    SuppressPotionAnnounce();
    ~SuppressPotionAnnounce();
    SuppressPotionAnnounce(const SuppressPotionAnnounce&) = delete;
    SuppressPotionAnnounce& operator=(const SuppressPotionAnnounce&) = delete;
};
[[nodiscard]] inline SuppressPotionAnnounce suppress_potion_announce() { return {}; }

// No bag holds more of one item than this: a larger number in a count line or a bag row is not a
// count, and the line is ignored (so no sum of counts can overflow).
inline constexpr long long MAX_ITEM_COUNT = 1'000'000'000;

// While a potion scan walks the bag, the rows it reads look like count lines ("31 Large Red Potion").
// The handler then keeps each count-shaped line for the scan, which hands a line back to the count
// accounting (and skips it as a row) only when it is what a drink says: its pile one below the last
// count the game spoke for that pile (a count line, a quick check or a row of this walk), that
// potion's key went down at most DRINK_ECHO seconds before it, and no earlier line answered that
// press (note_potion_key_down). A press the game ignored therefore hides no row.
inline constexpr double DRINK_ECHO = 2.0;
class ScanWindow {
public:
    ScanWindow();
    ~ScanWindow();  // drinks heard after the last step still count
    ScanWindow(const ScanWindow&) = delete;
    ScanWindow& operator=(const ScanWindow&) = delete;
};
// Whether the line (its text and dispatch time) was a drink's count line, now counted as one.
bool taken_as_count_line(const std::string& text, double time);
// Notes a pile the walk read (slot as classified; not a potion: nothing), the count a drink from it
// will be one below.
void note_pile_heard(std::string_view slot, long long count, bool restricted);

// The last accepted pet readings (0 before the first; the food, the pet's amiability, starts at 100).
long long get_pet_hp();
long long get_pet_mp();
long long get_pet_food();
// The four counts in one hold of info_lock.
PotionCounts get_potion_counts();

// The run's potion tallies: drinks the game's count lines told, and the key presses that asked.
struct PotionTallies {
    long long hp_drunk = 0, hp_presses = 0, mp_drunk = 0, mp_presses = 0, pet_hp_drunk = 0, pet_mp_drunk = 0;
};
PotionTallies potion_tallies();

}  // namespace corvel::health
