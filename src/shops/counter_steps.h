#pragma once
// The steps the three counters share: reading the one line a key press drew, the focus-pause scope,
// the guarded log line, and the waits on the game's answers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/menu_pause_ops.h"
#include "actions/row_walk.h"

namespace corvel::shops::detail {

// What is still to take or buy, in the caller's order; an entry leaves when it is settled.
struct Remaining {
    actions::WantList items;
    bool empty() const { return items.empty(); }
    bool has(const std::string& name) const;
    long long qty(const std::string& name) const;  // 0 when absent
    void set(const std::string& name, long long qty);
    void drop(const std::string& name);
    std::vector<std::string> names() const;
};

// A walk down a counter's list, one "s" a step, each read as the first row that key drew. It ends on
// twelve silent presses in a row (a dialog still holds the keys: told under the counter's tag and
// closed with the quantity Escape), on the same row three times (the cursor no longer moves), or when
// the trip stands down (nothing pressed).
struct ListWalk {
    ListWalk();

    actions::RowWalk rows;
    std::string last_line;
    int no_change_count = 0;
    int silent_steps = 0;

    // Rows read from here on are new: an order or a skip moved the list under the cursor.
    void fresh_rows() {
        last_line.clear();
        no_change_count = 0;
    }
    // Presses "s" and gives the row it drew, "" for a silent press; sets `over` when the walk ends.
    std::string next_row(std::string_view tag, bool& over);
};

// The first of `names` (longest first) still in `remaining` that `row` names.
std::optional<std::string> first_remaining_match(const std::vector<std::string>& names, const Remaining& remaining,
                                                 const std::string& row);

// The price a shop row names ("<item>;unit price <n> arnebia;..."), as the row spells it, when it is
// no price at all (not a number, 0, below 0, beyond 64 bits); none when the row names a price that
// reads, or names none. A buy at a price that cannot be read is skipped.
std::optional<std::string> unreadable_price(std::string_view row);

// Drops `item` from `remaining` when the row's price forbids buying it and caps it, so no later trip
// of the run comes back for it, saying once, by name, what the price reads ("Not buying Large Red
// Potion: its price reads 0, which is no price the bot can read."; a whole number beyond 64 bits is
// such a price too, whatever the purse holds). False when the row's price allows the buy.
bool row_price_forbids(std::string_view tag, const std::string& item, std::string_view row, Remaining& remaining);

// A game list or dialog is in front: a lost focus is only re-focused, never parked in the focus
// pause. Set again however the scope ends (the event is not counted: set at the end, whatever).
class FocusPauseCleared {
public:
    FocusPauseCleared();
    ~FocusPauseCleared();
    FocusPauseCleared(const FocusPauseCleared&) = delete;
    FocusPauseCleared& operator=(const FocusPauseCleared&) = delete;
};

// Leaving a shop: Escape closes its list, and the NPC's own menu stays behind it (where "w" and "s"
// move a cursor instead of the character), so the world is proved with the position key and each
// further layer closed one Escape at a time.
void leave_counter(std::string_view tag);

// A death or a game relaunch since the trip began: the counter presses nothing more, and says why
// under `tag` ("<tag>: <what> stops here ...").
bool counter_stands_down(std::string_view tag, std::string_view what);

// One log line under `tag`, spoken as `speak` when given; a failure of logging never reaches the flow.
void tell(std::string_view tag, const std::string& message, const std::optional<std::string>& speak = std::nullopt);

// A game line matching `pattern` (any case) within `timeout`, lines of the last `lookback` s first.
bool heard(std::string_view pattern, double timeout, double lookback);
// Some line since `since`, stripped, is exactly the typed quantity, white space and the item's name.
bool echo_heard(double since, std::string_view qty, std::string_view name);
// The pattern of a line that is the item's name alone, optionally after a count.
std::string confirmation_pattern(std::string_view name);

// Python's shape of a list of names and of an order, as the log lines print them.
std::string names_repr(const std::vector<std::string>& names);
std::string order_repr(const actions::WantList& order);
// An optional number as the log prints it ("None" when unknown).
std::string number_or_none(const std::optional<long long>& n);

}  // namespace corvel::shops::detail
