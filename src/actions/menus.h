#pragma once
// Finding a menu row by ear. Every move of the game's menu cursor makes the game speak the row under
// it; menu_search steps with a navigation key until a spoken row holds the wanted text and confirms it.
//
//   if (!actions::menu_search("Potion")) return false;        // "s" down, at most 50 steps, "enter"
//   actions::menu_search("Buy", "w", 10, "space");
//
// Other threads speak all the time (HP replies, positions, buff timers), so each step keeps a clock
// mark taken before its press and reads every line since, dropping the speech filter's noise.
// A miss is reported only by the result: nothing here logs or keeps state between calls.
#include <optional>
#include <string>
#include <string_view>

#include "base/regex.h"

namespace corvel::actions {

// How long menu_search waits after each navigation key (setting `menu_step_sleep`).
inline constexpr double MENU_STEP_SLEEP = 0.35;
// A row spoken this recently (seconds) counts as the cursor already standing on it.
inline constexpr double ALREADY_THERE_WINDOW = 1.5;
// The same row heard this many times more in a row: the cursor is stuck at an end.
inline constexpr int MENU_REPEAT_LIMIT = 3;

// The search text as literal text, case ignored, found anywhere in a line.
Regex menu_row_matcher(std::string_view search_text);

// The repeat and wrap rules of one search, fed the menu line of each step that heard one.
class MenuWalk {
public:
    enum class Verdict { go_on, stuck, wrapped };
    Verdict note(const std::string& line);

private:
    std::optional<std::string> first_, last_;
    int repeats_ = 0;
};

// True when a row holding search_text was heard and confirm_key was pressed.
bool menu_search(std::string_view search_text, std::string_view nav_key = "s", long long max_steps = 50,
                 std::string_view confirm_key = "enter");

// Puts text into the game's focused input field (the paste's outcome is not looked at).
void write(std::string_view text);
// Says the prompt (when not empty), reads one console line after "[entry] <prompt>: " and returns it
// trimmed.
std::string entry_field(std::string_view prompt = "");

}  // namespace corvel::actions
