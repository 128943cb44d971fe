#pragma once
// Bag rows as the game speaks them when the cursor lands on one, in either form:
// "31 Large Red Potion (restricted)" or "Large Red Potion: 31". One parser and one classifier serve
// every reader (the potion scan, the count line, the hotkey binding walk), so a renamed supply is
// recognised the same way everywhere. Storage rows ("34; 200 Large Red Potion") and stat replies
// ("71818; 71818") never read as bag rows: counting them in a bag walk would inflate the stock.
//
//   if (auto row = health::parse_bag_line(line))
//       if (auto slot = health::classify_bag_item(row->name); !slot.empty()) counts[slot] += row->count;
//   health::add_potion_counts({.hp = 50});               // a purchase, credited to counts already read
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "health/potion_counts.h"

namespace corvel::health {

struct BagLine {
    std::string name;  // trimmed, lower-cased, without the "(restricted)" suffix
    long long count = 0;
    bool restricted = false;  // a bound or event pile, which healing cannot use
    bool operator==(const BagLine&) const = default;
};

// Any subset of the seven slots hp, mp, pet_hp, pet_mp, rice_roll, repair, plasma.
using BagItemCounts = std::map<std::string, long long>;

// The supplies that are not potions; -1 = not read.
struct RestockExtraCounts {
    long long rice_roll = -1, repair = -1, plasma = -1;
    bool operator==(const RestockExtraCounts&) const = default;
};

// The count-first form is tried first, so a line that fits both reads as count-first.
std::optional<BagLine> parse_bag_line(std::string_view text);

// The potion slot whose configured name (longest first) occurs in the lower-cased name; "" for none.
std::string classify_potion(std::string_view name_lower);
// Slot and configured name of the extras that have a usable name, in the order rice_roll, plasma,
// repair (plasma only while emergency_heal_key is set; never a name "auto").
SlotNames restock_extra_names();
// One of the seven slots, potions always before extras; "" for none.
std::string classify_bag_item(std::string_view name_lower);

// Publishes what the hotkey binding walk read (the red and blue baselines move along); false for an
// empty record.
bool note_bag_counts(const BagItemCounts& counts);

// Purchased quantities; a count never read (-1) stays -1.
struct PotionCredit {
    long long hp = 0, mp = 0, pet_hp = 0, pet_mp = 0, rice_roll = 0, repair = 0, plasma = 0;
};
void add_potion_counts(const PotionCredit& bought);

RestockExtraCounts get_restock_extra_counts();

}  // namespace corvel::health
