#pragma once
// The quick potion hotkey check: before a trip commits, each bound potion key is pressed once and
// the game's own count line ("164 Pet Large Red Potion", maybe "(restricted)") replaces health's
// counter. A key that neither answers nor is explained by a full resource fails the check, and a
// failure holds unforced checks off for 300 s. A pet that reads 0 HP is re-summoned on the way.
//
//   if (!restock::quick_potion_hotkey_check()) plan_from_a_bag_scan();
#include <string>
#include <utility>
#include <vector>

namespace corvel::restock {

inline constexpr double QUICK_CHECK_FAIL_COOLDOWN = 300.0;
inline constexpr double QUICK_CHECK_LISTEN = 1.5;
inline constexpr double QUICK_CHECK_POLL = 0.1;
inline constexpr double QUICK_CHECK_SLOT_GAP = 0.15;
// What may follow the potion's name in its count line.
inline constexpr const char* QUICK_CHECK_RESTRICTED_SUFFIX =
    R"((?:\s*(?:\((?:restricted[^)]*)\)|;?\s*restricted.*))?\s*$)";

// (slot, key) in the order hp, mp, pet_hp, pet_mp, without the slots that do not apply.
std::vector<std::pair<std::string, std::string>> quick_check_slots();

// True when every slot is accounted for. Blocks up to about 1.75 s a slot, and before a slot whose
// potion family is still cooling down with no count on record to explain its silence, as long as
// that cooldown has left.
bool quick_potion_hotkey_check(bool force = false);

// A configured pet reading 0 HP is said and re-summoned on "corvel-quickcheck-pet". Never raises.
void quick_pet_side_check();

// 0 = no failure on record (monotonic seconds otherwise). Lives for the process.
double quick_check_failed_at();
void set_quick_check_failed_at(double t);

}  // namespace corvel::restock
