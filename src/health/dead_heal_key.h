#pragma once
// Whether heal_key drinks at all. The game names a drink with a count line after the key went down,
// and names an item's key in no other way. heal_key presses made below the top HP seen that no count
// line answers count against the key. Once the unanswered-press alarm has asked for a re-bind and
// UNANSWERED_PRESS_LIMIT more presses still drink nothing, the re-bind changed nothing: the next red
// press goes once to the heal slot's own default key (1) to learn whether the red potion is there,
// when heal_key is another key and no other key setting names 1, and the bot then says
//   "heal_key 7 drinks nothing; the Large Red Potion is on key 1."
// (without that proof it asks for the potion to be bound to the key), once, and again after each
// death at the first press the dead key leaves unanswered. A drink by heal_key clears it all.
//
//   const std::string key = red_press_key(ctx.heal_key);      // heal_key, or the one probe
//   note_potion_key_down("hp", key);  keyboard::keypress(key);  note_red_press(key, ctx.heal_key, hp);
//   judge_heal_key(ctx.heal_key);                              // each heal check
//
// Health thread only, but for the re-bind mark (the alarm's caller) and the run reset.
#include <string>
#include <string_view>

namespace corvel::health {

inline constexpr const char* HEAL_KEY_PROBE = "1";

// The key this red press goes to.
std::string red_press_key(std::string_view heal_key);
// After a red press of `key` with the character at `hp`.
void note_red_press(std::string_view key, std::string_view heal_key, long long hp);
// Reads the answers the game gave, judges the probe and says the line when it is due.
void judge_heal_key(std::string_view heal_key);
// The unanswered-press alarm asked for a re-bind because the red potion key drinks nothing.
void note_heal_key_rebind_asked();
void reset_heal_key_watch();

}  // namespace corvel::health
