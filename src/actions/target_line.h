#pragma once
// The spoken target line: what the game says when a target-cycle key selects the next creature or
// NPC of the radar mode ("Goblin;100 HP;5 Yard"), parsed, and the two ways of getting one.
//
//   if (auto t = actions::acquire_target("k")) fight(t->name);     // press, listen 0.3 s
//   auto now_selected = actions::get_current_target();              // the last line, no press
#include <optional>
#include <string>
#include <string_view>

namespace corvel::actions {

struct TargetLine {
    std::string name;  // as spoken, trimmed, never empty
    long long hp = 0;  // absolute for NPCs, a percentage for most monsters
    long long yards = 0;  // 0 when the line gives no distance
    bool operator==(const TargetLine&) const = default;
};

// The value of a number the game speaks (an HP, a distance, a count): digits of any script. A run
// too long for 64 bits saturates at the largest value, so a huge HP still reads as alive; text that
// is not such a number is none, "no reading", never 0 (an HP of 0 is a kill).
std::optional<long long> spoken_number(std::string_view digits);

// A target line as heard: the parsed line and the utterance it was parsed from, for tests that need
// the words as spoken (a player's line has a shape of its own).
struct HeardTarget {
    TargetLine target;
    std::string spoken;
};

// None when the text is no target line (no ";", no health field, no field that can be a name).
std::optional<TargetLine> parse_target_line(std::string_view text);
// The most recent utterance, parsed; presses nothing.
std::optional<TargetLine> get_current_target();
// Presses `key` once and returns the first target line spoken after the press began, listening for
// `window` seconds (none: the setting target_window, 0.3). A miss is none; a failing press throws.
std::optional<TargetLine> acquire_target(std::string_view key, std::optional<double> window = std::nullopt);
// The same, keeping the utterance the line came from.
std::optional<HeardTarget> acquire_heard_target(std::string_view key, std::optional<double> window = std::nullopt);

}  // namespace corvel::actions
