#pragma once
// The one monster rule of the system, the per-run set of monster species names, and the hunt state
// the hunt switch sets.
//
//   for (const auto& m : snap->mobs) if (patrol::is_attackable_monster(m)) ...;
//   for (const auto* o : patrol::class0_monsters(snap->others)) ...;   // monsters streamed as others
//
// Why the id sign: the class code does not separate monsters from the rest (a species arrives with
// code 8 on one instance and 0 on another, pets come with 8); monsters have negative ids, players
// and pets positive ones. Names and HP then weed out effects, pets, players and NPCs.
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wire/types.h"

namespace corvel::patrol {

inline constexpr long long NPC_HP_FLOOR = 5000000;  // at or above: a non-player character

bool is_attackable_monster(const wire::MobEntry& e);
bool is_attackable_monster(const wire::OtherEntity& e);
// A chest record carries no HP: never a monster.
inline bool is_attackable_monster(const wire::ChestEntry&) { return false; }
// The rule on the fields themselves (id, name as sent, hp); never throws.
bool is_attackable_monster(long long id, std::string_view name, std::optional<long long> hp);

// The monsters of the snapshot's "others" list, in order.
std::vector<const wire::OtherEntity*> class0_monsters(const std::vector<wire::OtherEntity>& others);

// A monster of either list, as the queries read it.
struct MonsterView {
    long long id;
    long long hp;
    long long wx, wy;
    std::string_view name;
};
// The snapshot's monster list: accepted "mobs" entries, then accepted "others" entries.
std::vector<MonsterView> monster_list(const wire::EntitySnapshot& snap);

// ---- The per-run species names -------------------------------------------------------------------

// Adds each non-empty name, trimmed and lower-cased.
void declare_monsters(const std::vector<std::string>& names);
void note_real_monster(std::string_view name);
void reset_monster_names();
std::set<std::string> monster_names();

// ---- Hunt state (set by the hunt switch) ---------------------------------------------------------

struct HuntState {
    bool enabled = false;
    std::optional<std::string> region;
    std::vector<std::string> ignore;  // lower-cased, trimmed name fragments
};
HuntState hunt_state();
void set_hunt_state(const HuntState& s);
bool hunt_enabled();

}  // namespace corvel::patrol
