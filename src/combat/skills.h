#pragma once
// Attack skills: the skill-key normal form, the rotation list built from the settings, the skill bar
// switched by CapsLock, the rotation's choice of key, and the per-fight skill-use counts.
//
//   auto [bare, bar] = combat::split_skill_tab("F5 second tab");   // ("f5", 2)
//   if (auto rot = combat::configured_attack_skills()) key = combat::next_attack_skill(*rot);
//   combat::ensure_attack_skill_tab(2);                              // CapsLock until "second tab"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel::combat {

// One rotation entry: a skill key in normal form (maybe "tab2:"-prefixed) and its cooldown.
struct AttackSkill {
    std::string key;
    double cooldown = 0.0;
    bool operator==(const AttackSkill&) const = default;
};

// Trimmed, lower-cased; a second-bar marker in any written form becomes "tab2:<bare>".
std::string normalize_skill_key(std::string_view value);
// (bare key, bar 1 or 2) of a key, normalised first.
std::pair<std::string, int> split_skill_tab(std::string_view key);
// The primary, then slots 2..MAX_ATTACK_SKILLS with keys; none when no slot from 2 on has a key.
std::optional<std::vector<AttackSkill>> configured_attack_skills();

// The bar the game last announced while switching: 0 unknown, 1, 2.
int attack_skill_tab();
// Reads a spoken line: "second tab" sets 2, else "first tab" sets 1; true when it named a bar.
bool remember_attack_skill_tab(std::string_view line);
// CapsLock (at most twice) until the game announces the wanted bar (2 when tab is 2, else 1); true
// when it is the bar at the end. One switch at a time: a caller that finds another switching waits
// for it and presses only if the bar is still not the one it wants.
bool ensure_attack_skill_tab(int tab = 1, double timeout = 0.8);
// The bar rule before a skill press: a second-bar key switches to 2; a first-bar key switches back
// to 1 only when 2 is believed active. The result of the switch is not looked at.
void switch_bar_for(int bar);
// Per arm: ready times emptied, bar unknown, the proc engine reset and armed, the filler let go.
void reset_attack_skill_state();

// The key for this swing, or "" for nothing (filler_fallback false and nothing due). Records the
// ready time of a cooldown skill it picks.
std::string next_attack_skill(const std::vector<AttackSkill>& skills, bool filler_fallback = true);
// The rotation's ready times (key text -> monotonic seconds), for tests and the fight summary.
std::vector<std::pair<std::string, double>> attack_skill_ready();

// Skill-use counts of the current fight.
void reset_skill_uses();
void note_skill_use(std::string_view key);
// Tells the proc engine the key was pressed; its failures are dropped.
void note_proc_press(std::string_view key);
// " [j x3, f6 x2, f5 x1]", highest count first; "" when nothing was counted.
std::string skill_use_summary();

}  // namespace corvel::combat
