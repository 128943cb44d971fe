#pragma once
// The restock plan: from the settings and the item counts, which supplies a town trip must bring,
// from which shop and how many. A pure decision: no key, no game line, no state written; two
// throttled diagnostic lines at most.
//
//   auto plan = restock::restock_plan({{"hp", 10}, {"mp", 150}});
//   // {hp, "Large Red Potion", pharmacy, want 190, current 10}, {mp, ..., want 50, current 150}
//
// Only evidence starts a trip: a known count below its minimum, or a grocer request. An unknown
// count (-1, or a slot missing from the mapping) never does. Once a trip is due, potions and the
// storage-only item merely below their stock target ride along.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::restock {

struct RestockPlanItem {
    std::string slot;    // hp, mp, pet_hp, pet_mp, plasma, rice_roll, repair
    std::string name;    // as configured, trimmed, case kept
    std::string source;  // pharmacy, grocer, storage
    long long want = 0;  // at least 1
    long long current = -1;
    bool operator==(const RestockPlanItem&) const = default;
};

// Slot word -> count; negative = unknown. plasma, rice_roll and repair fall back to health's extra
// counters when missing.
using PlanCounts = std::map<std::string, long long>;

std::vector<RestockPlanItem> restock_plan(const PlanCounts& counts);

// "Small"/"Large"/"Alloy" by level (below 70, below 90, else) + "Toolbox" (mode 1) or "Plier"
// (mode 2); "" when the mode is neither. Absent arguments come from enable_repair and char_level.
std::string repair_item_name(std::optional<long long> mode = std::nullopt, std::optional<long long> level = std::nullopt);
// Whether the run repairs at all (enable_repair is 1 or 2): repair rows of the plan and the binding
// table apply only then.
bool repair_in_use();
// The repair item bought, bound and counted: repair_item as configured unless blank or "auto", else
// the derived name, else "Large Plier".
std::string repair_item();
// A grocer item's "buy more when below this": restock_<slot>_min when 0 or more, else the older key
// (rice_roll_min, or repair_item_min for any other slot) with `dflt`.
long long low_stock_min(std::string_view slot, long long dflt);

// The grocer requests ("rolls", "pliers", and whatever else was asked, kept as given).
std::set<std::string> grocer_needs();
bool grocer_needs_has(std::string_view word);
void forget_grocer_need(std::string_view word);

// What the restock sequence in progress has acquired, by lower-cased name.
void note_acquired(std::string_view name, long long qty);
long long acquired_this_trip(std::string_view name);
std::map<std::string, long long> acquired_this_trip_all();
void forget_acquired();

}  // namespace corvel::restock
