#pragma once
// Reactive skills ("procs"): the special class skills that fire only at particular moments of a
// fight, which keys are bound to them, the three speech triggers that arm them and the picks the
// combat worker asks on every swing.
//
//   if (procs::configured_names().count("vengeance")) ...
//   procs::reset(); procs::arm();                       // at each combat arm
//   std::string key = procs::preempt();                 // "" or a key in skill-key normal form
//   procs::note_press(key);                             // every key the swing pressed
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace corvel::procs {

// ---- which keys are special ---------------------------------------------------------------------

struct DedicatedKey {
    const char* tag;
    const char* setting;
};
// The five tags and their dedicated settings, in search order.
inline constexpr std::array<DedicatedKey, 5> DEDICATED_KEYS{{
    {"suppress", "suppress_key"},
    {"vengeance", "vengeance_key"},
    {"pyroblast", "pyroblast_key"},
    {"leap gouge", "leap_gouge_key"},
    {"relentless slash", "relentless_key"},
}};

// The normal form of the dedicated key of that tag; "" for no such tag or no key.
std::string dedicated(std::string_view tag);
// The tag a key carries: a dedicated binding first, then the first of slots 2..10 holding the key.
std::string special_for_key(std::string_view key);
// The key (normal form) bound to the tag: its dedicated key, else the first tagged slot with a key.
std::string configured_special(std::string_view tag);
// The special tags, lower case, whose dedicated key setting (suppress_key, vengeance_key,
// pyroblast_key, leap_gouge_key, relentless_key) is set, and every tag an attack slot 2.. names in
// attack_skill_N_special while its attack_skill_N_key is set; empty when none is configured.
std::set<std::string> configured_names();
// (Leap Gouge key, its Kidney Strike companion or ""); none without a Leap Gouge.
std::optional<std::pair<std::string, std::string>> leap_pair();

// ---- triggers and picks ---------------------------------------------------------------------------

inline constexpr double CRITICAL_WINDOW_SEC = 2.6;
inline constexpr double VENGEANCE_WINDOW_SEC = 5.0;
inline constexpr double VENGEANCE_COOLDOWN_SEC = 3.0;
inline constexpr double LEAP_SHARED_COOLDOWN_SEC = 30.0;
inline constexpr double RELENTLESS_CHECK_GAP_SEC = 3.0;

inline constexpr std::string_view CRITICAL_PATTERN = R"(^Critical\s+.+$)";
inline constexpr std::string_view DODGE_PATTERN = "^Dodge$";
inline constexpr std::string_view DODGED_ATTACK_PATTERN = "^Dodged attack$";

// Installs the three case-sensitive speech handlers while a special is configured; once installed,
// a later call adds back any of them the speech stream no longer holds. Safe to call any number of times.
void arm();
// Every opportunity and cooldown back to its initial value (the handlers stay).
void reset();
// The T metric through the buff engine's cache, bounded by `timeout` for the lock and the reply; none
// on any failure.
std::optional<int> read_t_metric(double timeout = 0.8, bool force = false);
// The key that must fire this swing (Suppress, then Pyroblast) or ""; consumes nothing.
std::string preempt(std::optional<double> now = std::nullopt);
std::string vengeance_pick(std::optional<double> now = std::nullopt);
std::string relentless_pick(std::optional<double> now = std::nullopt);
// The opener for a fresh target `yards` away (none or not a number: near).
std::string leap_opener(std::optional<double> yards);
std::string leap_opener_text(std::string_view yards);
// A key the combat side has just pressed (normal form, "tab2:" marker kept).
void note_press(std::string_view key);

// The speech handlers (the match is not used).
void on_critical();
void on_dodge();
void on_dodged_attack();

// Installs the engine into the combat worker's proc hooks.
void install_hooks();

namespace detail {
struct Snapshot {
    bool handlers_armed = false;
    int critical_chain = 0;
    double last_critical_at = 0.0;
    bool pyroblast_ready = false;
    bool suppress_pending = false;
    double vengeance_ready_until = 0.0;
    double vengeance_next_ok = 0.0;
    double leap_ready_at = 0.0;
    double relentless_next_check = 0.0;
};
Snapshot snapshot();
}  // namespace detail

}  // namespace corvel::procs
