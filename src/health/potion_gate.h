#pragma once
// The potion cooldown gate: when each potion slot may be pressed again, with the shared families
// (red, blue and the emergency item share one clock; the two pet potions another), and the
// unanswered-press alarm.
//
//   if (health::potion_ready("mp")) {
//       keyboard::keypress(key_mp);
//       health::note_potion_press("mp", mp_count);   // count first: arming locks the other potion,
//       health::note_potion_used("mp");              // and a locked other potion skips the count
//   }
//
// Slots: "hp", "mp", "emerg", "pet_hp", "pet_mp"; the cooldowns are the settings hp_potion_cd (11),
// mp_potion_cd (11), emergency_heal_cd (6), pet_heal_cd (22), pet_mp_cd (11), read at every call.
// The gate counts presses, never potions: counts come from the game's own count lines.
#include <optional>
#include <string>
#include <string_view>

namespace corvel::health {

inline constexpr int UNANSWERED_PRESS_LIMIT = 4;
inline constexpr double POTION_ALARM_GAP = 120.0;

// The slot's cooldown in seconds (0.0 for a slot the gate does not know).
double potion_cd(std::string_view slot);
bool potion_ready(std::string_view slot);
// Seconds until the slot is ready, never negative.
double potion_cd_left(std::string_view slot);
// Arms the slot and its family until the family's longest cooldown has run; a later lock a member
// already holds is kept.
void note_potion_used(std::string_view slot);
void reset_potion_gate();

// Counts one press of a potion key that no count line answered yet. A red (blue) press while the
// blue (red) potion is still locked does not count: the game could not have taken it. At the fourth
// unanswered press, and at most once every 120 s over all kinds, logs and speaks the alarm ("Out of
// <KIND> potions." only when the game's count says 0, else "The <KIND> potion key is not working.",
// also for a count never read, -1) and asks the restock side to re-read the bag and re-bind the hotkeys.
void note_potion_press(std::string_view kind, std::optional<long long> stock);

// Notes that a potion key of that kind is about to go down (called just before the key press). The
// game answers a drink with one count line, spoken after the key went down.
// `key` is the key pressed, when the caller knows it.
void note_potion_key_down(std::string_view kind, std::string_view key = {});
// Gives a count line of that kind the earliest key-down within [earliest, latest] that no count
// line claimed yet, and says whether there was one. A bag row of the same shape heard before the key
// went down, or after its answer, is a pile, not the drink's answer.
bool claim_potion_press(std::string_view kind, double earliest, double latest);
// The key-down of that kind the last count line answered: its key and when it went down.
struct AnsweredPress {
    std::string key;
    double at = 0.0;
};
std::optional<AnsweredPress> last_answered_press(std::string_view kind);

// Unanswered presses of a kind (0 when none).
int presses_unanswered(std::string_view kind);

}  // namespace corvel::health
