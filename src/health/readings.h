#pragma once
// HP readings and the heal thresholds.
//
//   auto [hp, age] = health::hp_reading();         // age 1e9 when nothing was read this run
//   if (hp > 0 && hp < health::heal_threshold() && age < 8.0) drink();
//
// The thresholds read their settings on every call: min_hp (25000) raised by min_hp_pct of the
// highest HP seen this run; pet_min_hp (75000) until the pet's maximum is known, then pet_min_hp_pct
// (80) of it with 1 as the only floor, so a small pet is not dosed on every cooldown. A character
// threshold a drink has proved to lie at or above the full HP heals below half of the full HP instead;
// min_mp (40000 here) likewise for the MP potion.
#include <string>

namespace corvel::health {

inline constexpr double NEVER_READ_AGE = 1000000000.0;
// The share of the full HP healed below when min_hp lies at or above it, in percent.
inline constexpr long long FULL_HP_SHARE_PCT = 50;

struct HpReading {
    long long hp = 0;
    double age = NEVER_READ_AGE;
};

// The last stored character HP and the seconds since it was stored, copied under info_lock.
HpReading hp_reading();

// Offers a character reading to the run's maximum (0 < hp < 100000000 and above the maximum).
// Called holding info_lock, in the same step that stores the reading.
void note_char_hp(long long hp);
void note_char_mp(long long mp);
// The run's maxima and full pools, HP's and MP's.
void reset_hp_max();
long long heal_threshold();
// The MP below which the MP potion is drunk.
long long mp_threshold();
// The character's HP ("hp") or MP ("mp") as last read stands at the top seen this run, read no more
// than `max_age` seconds ago: a potion key pressed now may say nothing, as the game's keys do at full.
bool pool_reads_full(const std::string& slot, double max_age);
// FULL_HP_SHARE_PCT of `full`, at least 1 (the same share serves a full MP).
long long share_of_full_hp(long long full);

// Offers a pet reading to the pet's maximum (any greater value). Called without info_lock.
void note_pet_hp(long long hp);
void reset_pet_hp_max();
long long pet_heal_threshold();

}  // namespace corvel::health
