#pragma once
// The profession skill on a fresh corpse: after a confirmed kill the worker finds where the monster
// died, steps within reach when it lies too far, presses the profession key once and counts. Two
// speech handlers listen meanwhile: a quality word soon after a press is a harvest; the done phrase
// ("lack of vitality") ends the feature for the run.
//
//   combat::enable_prof_skill();                       // at every run's start, after the reset
//   combat::use_prof_skill_after_kill(combat::grind_eid());
#include <optional>
#include <string>

namespace corvel::combat {

inline constexpr double PROF_SKILL_YARDS = 5.0;
inline constexpr double PROF_SKILL_WALK_TIMEOUT = 6.0;
inline constexpr double PROF_SKILL_RESULT_WINDOW = 6.0;

struct CorpseTile {
    int x = 0, y = 0;
    std::string name;
    bool operator==(const CorpseTile&) const = default;
};

// True when the key was pressed.
bool use_prof_skill_after_kill(std::optional<long long> eid = std::nullopt);
// Where that entity stands in a fresh snapshot, in tiles of the current map; none when unknown.
std::optional<CorpseTile> corpse_tile(std::optional<long long> eid);
// Tiles from the character's last known tile; 0.0 when that cannot be told.
double yards_to(const CorpseTile& tile);
void note_corpse(int x, int y, const std::string& name = "");
void reset_prof_corpse();
std::optional<CorpseTile> prof_corpse();
bool prof_skill_exhausted();
// The two handlers' bodies (the speech thread calls them).
void note_prof_skill_exhausted();
void note_prof_harvest(const std::string& quality, const std::string& line);

struct ProfCounts {
    long long uses = 0, harvests = 0, learn_left = 8;
    bool done = false;
    double press_at = 0.0;
};
ProfCounts prof_counts();

// True while the calling thread walks to a corpse inside a fight: the walker's wait for the fight
// flag lets that one walk through (it is the fight's own walk).
bool corpse_walk_on_this_thread();

}  // namespace corvel::combat
