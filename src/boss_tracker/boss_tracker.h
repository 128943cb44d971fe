#pragma once
// The boss watch and the entity log.
//
//   boss_tracker::enable("Gorath the Drowned");   // a farm script arms the watch
//   farm_patrol(..., stop_when = boss_active);    // leaves while the boss is up
//   if (boss_tracker::boss_over()) { boss_tracker::rearm(); walk_back_in(); }
//   boss_tracker::check_entities(records, snap->self, scale);   // the picker, every scan
//   if (boss_tracker::check_now()) refuse_menu_flow();          // before a long menu flow
//
// Three channels report the armed boss: the entity scan, the combat worker's target line and a speech
// listener; the first report raises the alarm once (logged, spoken) and hands the stop of combat and
// walking to a short-lived thread "corvel-boss-flee-cut", so a reporting thread never waits for keys.
// The game's death broadcast for the boss is the all-clear. No lock is held across a call out.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "wire/types.h"

namespace corvel::boss_tracker {

// ---- The watch -----------------------------------------------------------------------------------

// Arms the watch for this exact name (white space around it removed); an empty name changes nothing.
// Replaces the speech listeners of an earlier arming, clears a pending sighting and death.
void enable(std::string_view boss_name);
// Disarms: the listeners go; the name, both flags and the last distance stay.
void disable();
// Start of every run: disable, both flags cleared, no last distance, the entity summary clock 0.
void reset();
// Before walking back in: both flags cleared, armed or not.
void rearm();

// Armed and sighted, no death broadcast since.
bool boss_active();
// The death broadcast was heard and nothing has cleared it since (armed or not).
bool boss_over();
// The latest report's distance: tiles from the entity scan, yards from combat, none from speech.
std::optional<double> boss_last_distance();
// The name is the armed boss's (trimmed, compared lower-cased; nothing else normalised).
bool is_boss(std::string_view name);

// A report from any channel, from any thread. Nothing while unarmed; the distance is always stored;
// the alarm only once per sighting.
void note_sighting(std::string_view source = "entity scan", std::string_view extra = "",
                   std::optional<double> dist = std::nullopt);
// Looks for the boss in a snapshot at most 1 s old (read purpose "boss check") and answers
// boss_active(). False at once when no name was ever stored. Never throws.
bool check_now();

// What the alarm hands to its thread: stop the single-target worker, then walking. Tests install a
// counter; the fallback is the real stop, each step's failure ignored.
Hook<void()>& flee_cut_hook();

// ---- The entity log --------------------------------------------------------------------------------

// One entity as the snapshot lists it; fields a kind of entity lacks are none.
struct EntityRecord {
    std::string_view name;
    std::optional<long long> hp;
    std::optional<long long> wx, wy;
    std::optional<long long> f;  // the agent's class number
    std::optional<long long> id;
};

// The records of a snapshot: its monsters, its other entities, and its chests when asked for.
std::vector<EntityRecord> records_of(const wire::EntitySnapshot& snap, bool with_chests);

// One scan: a throttled line per named entity ("entity.<lower name>", 120 s), the armed boss reported
// as an entity-scan sighting, and at most once a minute a summary of everything in view written when it
// changed or every 600 s. scale: world units per tile; none or 0 means 1800.
void check_entities(std::span<const EntityRecord> records, std::optional<wire::WorldPos> self,
                    std::optional<double> scale);

// ---- The module's own state, for the binding and tests ----------------------------------------------

namespace detail {

bool armed();
std::string boss_name();
double last_summary_time();
void set_last_summary_time(double t);
// The two listener patterns of the current name.
std::string death_pattern(std::string_view name);
std::string sighting_pattern(std::string_view name);
// A name as the summary writes it: control characters escaped as repr() writes them.
std::string summary_name(std::string_view name);

}  // namespace detail

// Sets the hooks of lower modules that this module answers. Idempotent.
void install_hooks();

}  // namespace corvel::boss_tracker
