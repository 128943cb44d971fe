#pragma once
// What the binding passes learned, kept between them: items looked for and not found (missing after
// two completed passes, told once), items left unbound, whether a healing item is among them, and
// whether a binding is owed. The health thread and the hearthstone ask before they press an item's
// key; the restock cycle reminds the user of an unbound healing item a few minutes apart.
//
//   if (restock::hotkey_item_missing("Plasma")) skip_the_emergency_heal();
//   restock::announce_unbound_pending();   // a cycle that does not go into the bag
//
// Names are lower-cased. One leaf mutex guards the values; each read and update is whole on its
// own, and no call out is made under it.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::restock {

inline constexpr int HOTKEY_ABSENT_PASSES = 2;
inline constexpr double UNBOUND_TELL_GAP = 300.0;

// One completed binding pass, as the pass hands it over.
struct CompletedPass {
    std::vector<std::string> names;          // the item table after duplicate chords, in table order
    std::set<std::string> remaining;         // looked for and not found
    std::set<std::string> skipped_absent;    // not looked for on the retry lap: known missing
    std::set<std::string> critical;          // the healing items
    long long bound = 0;
};
void record_completed_pass(const CompletedPass& pass);

// Tells the user that a healing item is still unbound: at most three times and a final time after a
// completed pass, each at least 300 s after the previous one.
void announce_unbound_pending();

bool hotkey_assign_retry();
void set_hotkey_assign_retry(bool on);

// The names the last retry lap skipped as known absent (only a retry lap rewrites it; no run reset).
std::set<std::string> last_hotkey_missing();
void set_last_hotkey_missing(std::set<std::string> names);

// Snapshots, for diagnosis and the binding.
struct HotkeyBook {
    std::vector<std::pair<std::string, int>> absent;  // name, passes not found
    std::set<std::string> absent_told;
    std::set<std::string> unbound;
    bool assign_retry = false;
    bool critical_unbound = false;
    std::vector<std::string> critical_names;
    int unbound_told_count = 0;
    double unbound_told_at = 0.0;
};
HotkeyBook hotkey_book();

}  // namespace corvel::restock
