#pragma once
// The values the agent protocol carries: request arguments in their text form, and the records of
// the state reads. The agent link hands them to its callers under its own names (agentlink::Arg,
// agentlink::WorldPos, ...).
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvel::wire {

// One argument value in its text form: text unchanged, integers in decimal. Flags are passed as
// "1" / "0" by the caller.
struct Arg {
    std::string text;
    Arg(std::string s) : text(std::move(s)) {}
    Arg(std::string_view s) : text(s) {}
    Arg(const char* s) : text(s) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    Arg(T v) : text(std::to_string(v)) {}
};

struct WorldPos {
    long long wx = 0;
    long long wy = 0;
    bool operator==(const WorldPos&) const = default;
};

struct CharacterId {
    std::string id;    // decimal digits as sent, value above 0
    std::string name;  // trimmed; may be empty
    bool operator==(const CharacterId&) const = default;
};

// The entries of a snapshot name their entity with a view into the snapshot's own copy of the reply
// (EntitySnapshot::text), so a parse of hundreds of records makes a handful of allocations instead of
// one string per entity. A name stays valid while any copy of its snapshot lives: keep the snapshot
// with its entries, or copy the name (std::string(e.name)) to keep it longer.
struct MobEntry {
    long long id = 0, hp = 0, wx = 0, wy = 0;
    std::string_view name;
    bool operator==(const MobEntry&) const = default;
};

struct ChestEntry {
    long long id = 0, wx = 0, wy = 0;
    std::string_view name;
    long long f = 0;
    bool operator==(const ChestEntry&) const = default;
};

struct OtherEntity {
    long long id = 0, f = 0, hp = 0, wx = 0, wy = 0;
    std::string_view name;
    bool operator==(const OtherEntity&) const = default;
};

struct EntitySnapshot {
    WorldPos self;
    std::vector<MobEntry> mobs;
    std::vector<ChestEntry> chests;
    std::vector<OtherEntity> others;
    // What the names point into; shared by every copy, so a copied snapshot's names stay valid.
    std::shared_ptr<const char[]> text;
    // Equal when what they say is equal: the storage behind the names plays no part.
    bool operator==(const EntitySnapshot& o) const {
        return self == o.self && mobs == o.mobs && chests == o.chests && others == o.others;
    }
};

}  // namespace corvel::wire
