#pragma once
// The pet: its HP from the entity snapshot, the T reply's shape, the absence test, the pet-killed
// and countdown lines, the re-summon worker and its switch, and the feeding verdict.
//
//   health::enable_pet_auto_activate();                 // also pet care and feeding
//   if (auto hp = health::pet_hp_from_memory()) use(*hp);  // none: the snapshot cannot tell
//   health::start_pet_activate("corvel-quickcheck-pet", name);   // false: one is in flight already
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"
#include "base/regex.h"
#include "base/threads.h"

namespace corvel::health {

inline constexpr double PET_READ_STALE_SEC = 45.0;
inline constexpr int PET_ABSENT_SCANS = 4;
inline constexpr double PET_RESPAWN_CD = 1800.0;
inline constexpr std::string_view PET_DEATH_RE = "^Your pet was killed";
// The pet row of the bag naming its own respawn countdown, "<pet>; CD 23 min 48 sec remaining":
// group 1 the row's pet name, 2 the minutes, 3 the seconds. Only that form counts, so a chat line
// that quotes a countdown cannot hold pet care off.
inline constexpr std::string_view PET_CD_ROW_RE =
    R"(^\s*([^;]+?)\s*;\s*CD\s+(?:(\d+)\s*min)?\s*(?:(\d+)\s*sec)?\s*remaining)";

// The T reply ("0;87.0;97.4": first field, fusion, amiability) for the configured class; a healer's
// first field is the s/e form. Group 3, the amiability, is absent in a two-field reply.
std::string pet_t_pattern();

// The pet's HP from the entity snapshot (at most 1 s old, may read); none when it cannot tell.
std::optional<long long> pet_hp_from_memory();
// A positive pet HP the hunt saw in the snapshot.
void note_pet_hp_from_snapshot(long long hp);
// True only when a usable snapshot (at most 2 s old, never read for this) lacked the pet four times
// in a row.
bool pet_seen_absent();

void on_pet_death(const RegexMatch& m);
void on_pet_cd_row(const RegexMatch& m);

// The re-summon worker's body: the bag walk under the menu pause, then the hold-off from its answer;
// clears the in-flight mark on every way out.
void run_pet_activate(const std::string& pet_name);
// Sets the in-flight mark and starts the worker on a daemon thread; false (mark untouched) when one
// is in flight, false with the mark cleared again when the thread cannot start, so a failed start
// never blocks re-summoning for the rest of the process.
bool start_pet_activate(const std::string& thread_name, const std::string& pet_name);
// Test seam of that start: the daemon start (fallback threads::start_daemon).
Hook<std::shared_ptr<threads::Thread>(std::string name, std::function<void()> body)>& pet_thread_start_hook();

void enable_pet_auto_activate();
void disable_pet_auto_activate();
bool pet_auto_activate();
bool pet_on_respawn_cooldown();
// Re-summons started because the pet was judged dead, over every run of the process.
long long pet_death_count();

// What three unconfirmed feedings in a row mean: "waiting", "have_food" or "restock".
std::string pet_feed_failure_action(bool on_cooldown, long long rolls, long long roll_min);

}  // namespace corvel::health
