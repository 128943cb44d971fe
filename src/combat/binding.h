#pragma once
// The fight's target as the entity snapshot sees it: the spoken name bound to one entity id when a
// fight starts, and that entity's HP. Speech is slow and a name is ambiguous (a second wolf walking
// into range answers with its own full health); the snapshot is neither.
//
// Every answer is tri-state: a value, positive evidence of absence (ENTITY_GONE, false), or none,
// which means unknown and is never taken as evidence.
//
//   combat::bind_target_entity(line.name);                    // sets grind_eid, or none
//   auto hp = combat::entity_hp_by_id(combat::grind_eid());  // hp, ENTITY_GONE or none
#include <optional>
#include <string>
#include <string_view>

namespace corvel::combat {

// Default search radius in tiles of binding and of the name-based queries.
inline constexpr double GONE_VETO_TILES = 12.0;
// A readable snapshot no longer holds the bound entity (distinct from every HP, which is 0 or more).
inline constexpr long long ENTITY_GONE = -1;

// The entity bound for the current fight; kept after the fight until the next binding.
std::optional<long long> grind_eid();

// Binds the living monster of that exact name (trimmed, case ignored) that a target line speaks of:
// with the line's yards, the one whose distance agrees with them at any distance; with none heard (0)
// or none agreeing, the nearest within radius tiles (none: GONE_VETO_TILES). Clears the binding
// first, so a failed call never leaves the last fight's id.
std::optional<long long> bind_target_entity(std::string_view name, std::optional<double> radius = std::nullopt,
                                            long long yards = 0);
// What one binding saw. `seen` is false when vision could tell nothing (no snapshot, no position of
// the character): then an unbound target proves nothing. `monster`: the bound entity passes the
// monster rule (an NPC or a pet can share a monster's list).
struct Binding {
    std::optional<long long> eid;
    bool seen = false;
    bool monster = false;
};
// bind_target_entity, telling also what the snapshot showed.
Binding bind_target(std::string_view name, std::optional<double> radius = std::nullopt, long long yards = 0);
// The entity's HP, ENTITY_GONE, or none (no id, no snapshot, no usable HP).
std::optional<long long> entity_hp_by_id(std::optional<long long> eid);
// The bound entity's HP at any distance; unbound, the nearest same-named monster's within radius.
std::optional<long long> target_hp_near(std::string_view name, std::optional<double> radius = std::nullopt);
// Bound: whether the snapshot still lists the entity. Unbound: whether a same-named monster stands
// within radius. None when unknown.
std::optional<bool> target_still_present(std::string_view name, std::optional<double> radius = std::nullopt);

// A snapshot HP reading that answers like the match of the F-key reply: group(1) the HP, every other
// group none (a snapshot reading can never be a reply meant for another query).
struct MemHP {
    long long hp = 0;
    explicit MemHP(long long value) : hp(value) {}
    std::optional<std::string> group(int n) const;
};

}  // namespace corvel::combat
