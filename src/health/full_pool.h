#pragma once
// A threshold above the character's full pool. The game tells the bot no maximum, so a potion drunk
// at the top reading seen, with its threshold at or above that reading, is judged at the next cycles:
// when the game counted the drink and a reading taken since shows no rise, the reading was the full
// HP (MP), which the threshold can never be reached from. Said once; from then on the potion is drunk
// below half of it (heal_threshold, mp_threshold).
//
//   const bool top = health::note_top_press(Pool::mp, now, mp, threshold);   // before the press
//   keyboard::keypress(key);
//   if (top) health::stamp_top_press(Pool::mp);
//   ...
//   health::judge_top_press(Pool::mp, now, mp, read_time);                    // every later cycle
namespace corvel::health {

enum class Pool { hp, mp };

// True when the press about to be made is kept for judging (made at the top reading seen, with the
// threshold at or above it, and no full pool proved yet).
bool note_top_press(Pool pool, double now, long long value, long long threshold);
// Dates a kept press again once its key reached the game: its count line may come before the key is up.
void stamp_top_press(Pool pool);
// Judges a kept press against `value`, the reading stored at `read_time`.
void judge_top_press(Pool pool, double now, long long value, double read_time);

}  // namespace corvel::health
