#pragma once
// After a death the hunt must not walk straight back into what killed it: for 15 minutes it leaves
// alone every monster within 25 tiles (Chebyshev) of where the character died, and every species of
// the danger list (`camp_danger_names`) that the death announcement named. Only hunting is affected;
// combat still fights whatever attacks.
//
//   patrol::note_death(line);                              // the death handler, with the death line itself
//   patrol::say_death_site();                              // the recovery, once it said the death
//   if (patrol::mob_near_death_site(m, pi, pj, scale) || patrol::species_suppressed(m.name)) continue;
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/types.h"

namespace corvel::patrol {

inline constexpr double DEATH_SITE_RADIUS = 25.0;
inline constexpr double DEATH_SITE_COOLDOWN = 900.0;
inline constexpr double KILLER_SUPPRESS_SEC = 900.0;

struct DeathSite {
    std::string map_key;  // trimmed, lower-cased; empty applies on every map
    double x = 0, y = 0;
    double expiry = 0;
};

// Suppresses every danger-list species that the text names (substring match).
void note_killer_species(std::string_view death_text);
bool species_suppressed(std::string_view mob_name);
// x and y as numbers or as text holding a number; anything else records nothing.
void note_death_site(std::string_view map_name, std::string_view x, std::string_view y);
void note_death_site(std::string_view map_name, double x, double y);
bool near_death_site(double tile_x, double tile_y);
bool mob_near_death_site(long long wx, long long wy, double pi, double pj, double scale);

// The death handler's one call: the death site from navigation's map and last tile, then the killer
// species from the death line it was woken by. The line is passed in, never looked up: a chat line
// that arrived after the death must not name the killer.
void note_death(std::string_view death_line);

// The spoken word of the last death site, once: "Avoiding the area where I died for a while.", for a
// site on a map the map data does not call safe (a city's street has no monster to keep off). The
// recovery says it after its own "Died — resurrecting", so the user hears the death first.
void say_death_site();

std::vector<DeathSite> death_sites();
// Forgets both memories (tests; the process keeps them otherwise).
void reset_deaths_for_tests();

}  // namespace corvel::patrol
