#pragma once
// Summoning from the bag: the mount from its "fusion beasts" category, the pet from "pets". The bag
// is always open in the game; Right Ctrl uses the row under the cursor, so it is pressed only on a
// row that was heard to be the wanted one. Everything is told by speech only.
//
//   package::enable_mount("Cloud");          // true: Right Ctrl pressed on the "Cloud" row
//   PetOutcome p = package::activate_pet("Frost");
//   if (p.kind == PetOutcome::cooldown) wait(p.seconds());
#include <optional>
#include <string>
#include <string_view>

namespace corvel::package {

inline constexpr int MOUNT_TAB_PRESSES = 10;      // per direction
inline constexpr double MOUNT_STEP = 0.25;
inline constexpr int MOUNT_ROW_STEPS = 50;
inline constexpr double MOUNT_SETTLE = 0.5;
inline constexpr int PET_TAB_STEPS = 15;
inline constexpr int PET_ROW_STEPS = 50;
inline constexpr double PET_STEP = 0.35;
inline constexpr double PET_COOLDOWN_UNKNOWN = 60.0;

// What activate_pet found. cooldown: `cooldown_secs` when the row told a time above zero, else
// none (the caller waits 60.0 s).
struct PetOutcome {
    enum Kind { failed, activated, active, cooldown } kind = failed;
    long long hp = 0;                          // active
    std::optional<long long> cooldown_secs;    // cooldown
    double seconds() const { return cooldown_secs ? static_cast<double>(*cooldown_secs) : PET_COOLDOWN_UNKNOWN; }
};

// The pet's row (lower-cased, trimmed) judged: cooldown first, then already out; none for a row that
// is neither (the pet rests and can be summoned).
std::optional<PetOutcome> judge_pet_row(std::string_view row);

// Right, then left, up to 10 presses each, judged by the newest line alone; then (with a name) down
// the rows until one holds the name. False, with nothing pressed on a row, when the category or the
// named row was not found.
bool enable_mount(const std::string& fusion_name = "");
// Right Ctrl on the mount category; false (nothing pressed) when the category was not found.
bool disable_mount();

// Says "Activating pet: <name>" before it waits for bag_lock, then walks under it.
PetOutcome activate_pet(const std::string& pet_name);
// The same walk for a caller that already holds bag_lock.
PetOutcome activate_pet_locked(const std::string& pet_name);

}  // namespace corvel::package
