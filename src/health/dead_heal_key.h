#pragma once
// Whether heal_key (and mp_key) drinks at all. The game names a drink with a count line after the key
// went down, and names an item's key in no other way. Presses of the potion's key made below the top
// seen that no count line answers count against the key. Once the unanswered-press alarm has asked
// for a re-bind and UNANSWERED_PRESS_LIMIT more presses still drink nothing, the re-bind changed
// nothing: the next press goes once to the potion's own default key (1 red, 2 blue) to learn whether
// the potion is there, when the setting names another key and no other key setting names that one.
// When it drank, that key heals from then on and the bot says so, once:
//   "heal_key 7 drinks nothing; healing with key 1, where the Large Red Potion is; fix heal_key."
// Without that proof it asks for the potion to be bound to the key, once, and again after each death
// at the first press the dead key leaves unanswered. A drink by the set key clears it all; the found
// key leaving UNANSWERED_PRESS_LIMIT presses unanswered (a re-bind moved the potion) gives the set
// key back.
//
//   const std::string key = potion_press_key("hp", ctx.heal_key);   // heal_key, the probe or the found key
//   note_potion_key_down("hp", key);  keyboard::keypress(key);
//   note_potion_key_press("hp", key, ctx.heal_key, hp < top_seen);
//   judge_potion_key("hp", ctx.heal_key);                            // each heal check
//
// Health thread only, but for the re-bind mark (the alarm's caller) and the run reset.
#include <string>
#include <string_view>

namespace corvel::health {

inline constexpr const char* HEAL_KEY_PROBE = "1";
inline constexpr const char* MP_KEY_PROBE = "2";

// `kind` is "hp" (heal_key) or "mp" (mp_key); `configured` is the key the setting names.
// The key this press goes to.
std::string potion_press_key(std::string_view kind, std::string_view configured);
// After a press of `key`; `below_full`: the character was below the top it has shown, where a key on
// the potion always drinks.
void note_potion_key_press(std::string_view kind, std::string_view key, std::string_view configured, bool below_full);
// Reads the answers the game gave, judges the probe and says the line when it is due.
void judge_potion_key(std::string_view kind, std::string_view configured);
// The unanswered-press alarm asked for a re-bind because the potion's key drinks nothing.
void note_potion_key_rebind_asked(std::string_view kind);
void reset_heal_key_watch();

}  // namespace corvel::health
