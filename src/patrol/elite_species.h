#pragma once
// Elite monsters are worth preferring on every map. A hunt candidate is elite when its name holds an
// elite marker (`elite_name_markers`, "demonized"), when it holds the name of a remembered elite
// species, or when it stands on elite ground ("elite", "big_elite", "super", widened by one tile)
// outside every ordinary rectangle. The remembered species (scripts/wall/elite_species.json, seeded
// with the map data) can grow: with `elite_species_learn` on, a species seen on elite ground three
// times in two distinct places becomes elite everywhere, which is what marks it on maps where its
// elite ground lies wholly inside ordinary ground.
//
//   patrol::tag_elite_candidates(cands, px, py, pi, pj, scale, region);
//   if (c.elite) score += bonus;
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wire/types.h"

namespace corvel::patrol {

inline constexpr double ELITE_ZONE_PAD = 1.0;
inline constexpr double ELITE_SIGHTING_MIN_DIST = 12.0;  // nearer sightings do not count
inline constexpr int ELITE_SPOT_CELL = 12;
inline constexpr int ELITE_PROMOTE_SIGHTINGS = 3;
inline constexpr std::size_t ELITE_PROMOTE_CELLS = 2;
inline constexpr double ELITE_SAVE_GAP = 60.0;

// A hunt candidate: an entity record of the snapshot (a monster entry, or a monster streamed among
// the others) and its straight distance in tiles, when the caller knows it. `elite` is the mark.
struct HuntCandidate {
    const wire::MobEntry* mob = nullptr;
    const wire::OtherEntity* other = nullptr;
    std::optional<double> d;
    bool elite = false;

    std::string_view name() const { return mob ? mob->name : other ? other->name : std::string_view{}; }
    long long wx() const { return mob ? mob->wx : other ? other->wx : 0; }
    long long wy() const { return mob ? mob->wy : other ? other->wy : 0; }
};

// Marks the candidates that count as elite (px, py: the character's tile; pi, pj: its world
// position). With learning on, sightings on elite ground farther than 12 tiles are counted.
void tag_elite_candidates(std::vector<HuntCandidate>& cands, double px, double py, double pi, double pj, double scale,
                          std::string_view region);
// The remembered species, loaded on first use ("great ape" when the file cannot be read).
std::set<std::string> elite_species();
// One sighting of a species on elite ground at a tile (fractions allowed); promotes by the rule.
void note_elite_species(std::string_view name, double spot_x, double spot_y);
// Writes species promoted since the last write (at most one write a minute otherwise holds them
// back). The exit routine calls it, so a species learned just before the end is not lost. Never throws.
void flush_elite_species();
// The file's text for a set of names, exactly as the system writes it.
std::string elite_file_text(const std::set<std::string>& names);

namespace detail {
// A fresh process's memory: nothing loaded, nothing seen, never saved.
void reset_elite_for_tests();
}  // namespace detail

}  // namespace corvel::patrol
