#pragma once
// The steps every trade command at a city NPC is made of, and the row shapes its walks read. The
// game's NPC menus are driven by keys alone (S steps down, Enter picks, Esc backs out) and read by
// ear, so each command is a short fixed sequence of these steps:
//
//   if (!npc_menu::find_npc("Gem Craftsman", true)) return say_and_fail(...);   // radar, talking range
//   if (!npc_menu::press_and_hear("enter", "gem synthesis", 5.0)) ...          // opening
//   if (!npc_menu::choose_row("gem synthesis")) ...                            // S until heard, Enter
//   npc_menu::RowSteps rows;                                                   // one walk down the list
//   const std::string row = rows.next();                                       // S: the row it drew
//   if (auto gem = npc_menu::gem_row(row)) ...
//
// A row step reads the row its own S made the game say, however late it comes within the list
// walker's wait (a row said after the pause is not taken for the next step's); routine lines are no
// rows. Every key goes through keyboard::keypress, so an abort leaves a command at its next key.
#include <optional>
#include <string>
#include <string_view>

#include "actions/row_walk.h"

namespace corvel::items::npc_menu {

inline constexpr long long NPC_DEPTH = 10;
inline constexpr double NPC_TIMEOUT = 15.0;
inline constexpr double OPEN_PAUSE = 0.5;
inline constexpr double ROW_STEP_PAUSE = 0.3;
inline constexpr double PROMPT_WAIT = 3.0;
inline constexpr double BEFORE_SUBMIT = 0.2;
// What a trade command types for "all of it".
inline constexpr const char* ALL_QUANTITY = "9999";

// The NPC selected and within talking range; with npc_mode the radar is put on NPCs first.
bool find_npc(const std::string& name, bool npc_mode);
void press(std::string_view key);
// Presses `key` and waits up to `timeout` s for a line matching `pattern` (case ignored): the lines
// since the press count, older ones never.
bool press_and_hear(std::string_view key, std::string_view pattern, double timeout);
// Enter on the selected NPC, then a plain 0.5 s pause.
void open_plain();
// S steps until a row holding `text` (literal, case ignored) is heard, then Enter on it.
bool choose_row(std::string_view text);
// One walk down an NPC's list: each step presses S and gives the last row it drew ("" for none, or
// when the errand stands down and nothing was pressed).
class RowSteps {
public:
    explicit RowSteps(double pause = ROW_STEP_PAUSE);
    std::string next();

private:
    actions::RowWalk walk_;
};
// With the quantity prompt heard: types the digits of `qty`, pauses 0.2 s and presses Enter into the
// box (by the route that typed them).
void type_and_submit(const std::string& qty);
void say(const std::string& text);

// `text` as a pattern that matches it literally, case ignored.
std::string literal(std::string_view text);
// Contains `needle` taken literally, case ignored.
bool mentions(std::string_view line, std::string_view needle);

// The digits of qty when it is above 0, else "9999".
std::string quantity_text(long long qty);

// "12 Carp;Unit price 30 arnebia": the whole line.
struct BuyerRow {
    long long count = 0;
    std::string name;
    long long unit_price = 0;
};
std::optional<BuyerRow> buyer_row(std::string_view line);

// "Level 2 Ruby 5": the whole line; the name between is not used.
struct GemRow {
    long long level = 0;
    long long count = 0;
};
std::optional<GemRow> gem_row(std::string_view line);

// "Level 1 Ruby Shard7": the shard count written straight after "Shard".
std::optional<long long> shard_row_count(std::string_view line);

// "Enhancement level increased from 4 to 5" anywhere in the line, unless the line says the item is
// worn (worn equipment cannot be enhanced).
struct EquipmentRow {
    long long from = 0;
    long long to = 0;
};
std::optional<EquipmentRow> equipment_row(std::string_view line);
bool is_worn_equipment(std::string_view line);
// The forger has run out of crystals: the line begins "lack of Level".
bool is_out_of_crystals(std::string_view line);

// The shard market's walk: a pass ends when its first row comes round again; a pass without a sale
// ends the walk, a pass with one starts another. A sale measures the pass afresh from the next row.
class SalePasses {
public:
    // False when the walk is to stop here.
    bool go_on(const std::string& row);
    void sold();

private:
    std::optional<std::string> first_seen_;
    int sold_this_pass_ = 0;
};

}  // namespace corvel::items::npc_menu
