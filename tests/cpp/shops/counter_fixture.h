#pragma once
// The three counters against a scripted NPC: Enter on the NPC opens its menu (first row spoken; "s"
// moves, Enter picks), the buy option opens a list of rows that "s" steps through (wrapping, or
// stopping at the last row and speaking it again), Enter on a row asks for a quantity, and the typed
// number gets the answer the test scripts. The storehouse's list closes after every answered take.
// "e" is answered with a position only when nothing is open. Every key records whether the menu pause
// was set when it came.
#include <functional>
#include <string>
#include <vector>

#include "../restock/restock_fixture.h"
#include "actions/coordination.h"
#include "actions/find_object.h"
#include "actions/menu_hooks.h"
#include "actions/menu_pause_ops.h"
#include "actions/quantity_entry.h"
#include "base/regex.h"
#include "items/bag_load.h"
#include "purse/purse.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "shops/counters.h"
#include "shared_state/errands.h"
#include "navigation/goposition.h"

namespace corvel::testing {

// A scripted answer to a typed quantity: lines spoken `delay` seconds after the number went in.
struct CounterLine {
    double delay;
    std::string text;
};

class CounterTest : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        actions::detail::reset_quantity_routes();
        purse::reset();
        items::detail::reset_bag_load_for_tests();
        items::detail::set_bag_start_checked(true);  // no start-of-session clearing off a test's load
        seams_.install(actions::find_object_hook(), [this](const std::string& name, long long, double,
                                                           const std::optional<std::string>&) {
            finds_.push_back(name);
            const bool found = find_script_.empty() ? npc_near_ : find_script_.front();
            if (!find_script_.empty()) find_script_.erase(find_script_.begin());
            return found;
        });
        seams_.install(keyboard::type_digits_hook(),
                       [this](std::string_view digits, double, const std::optional<std::string>& route) {
                           typed_.emplace_back(digits);
                           answer_typed(std::string(digits));
                           return route.value_or("sendinput");
                       });
        seams_.install(keyboard::submit_quantity_hook(), [](const std::optional<std::string>&) { return true; });
        seams_.install(keyboard::escape_quantity_hook(), [this] {
            ++window_escapes_;
            dialog_ = false;
        });
        seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double) {
            walks_.push_back({x, y});
            walk_paused_.push_back(shared_state::pause_background.is_set());
            return true;
        });
        seams_.install(actions::take_potions_from_storage_hook(),
                       [](const actions::WantList& w, const std::string& n) { return shops::take_potions_from_storage(w, n); });
        seams_.install(actions::buy_potions_from_pharmacy_hook(),
                       [](const actions::WantList& w, const std::string& n) { return shops::buy_potions_from_pharmacy(w, n); });
        seams_.install(actions::buy_from_grocer_hook(), [](const actions::WantList& w, const std::optional<std::string>& n) {
            return shops::buy_from_grocer(w, n);
        });
        on_key_ = [this](const std::string& k) {
            paused_at_key_.push_back(shared_state::pause_background.is_set());
            react(k);
        };
    }
    void TearDown() override {
        actions::detail::reset_quantity_routes();
        purse::reset();
        items::detail::reset_bag_load_for_tests();
        shared_state::suppress_focus_pause.set();
        shared_state::reset_position();
        RestockTest::TearDown();
    }

    void react(const std::string& k) {
        if (k == "e") {
            if (in_world()) say("tulip square;Tulip City;345;160;Tuneful Wetland");
            return;
        }
        if (k == "esc") {
            if (dialog_) dialog_ = false;
            else if (in_list_) in_list_ = false;
            else if (menu_row_ >= 0) menu_row_ = -1;
            else game_menu_ = !game_menu_;  // in the world Escape opens the game menu
            return;
        }
        if (dialog_ || game_menu_) return;
        if (menu_row_ < 0) {
            if (k == "enter" && npc_near_ && enter_opens_) {
                ++menu_opens_;
                menu_row_ = 0;
                say(menu_[0]);
            }
            return;
        }
        if (!in_list_) {
            if (k == "s") {
                menu_row_ = std::min(menu_row_ + 1, int(menu_.size()) - 1);
                say(menu_[menu_row_]);
            } else if (k == "enter" && menu_[menu_row_] == list_option_) {
                ++list_opens_;
                in_list_ = true;
                cursor_ = -1;
            }
            return;
        }
        if (k == "s") {
            if (deaf_ || rows_.empty() || deaf_after_ == 0) return;
            if (deaf_after_ > 0) --deaf_after_;
            if (wraps_) cursor_ = (cursor_ + 1) % int(rows_.size());
            else cursor_ = std::min(cursor_ + 1, int(rows_.size()) - 1);
            say(rows_[cursor_]);
        } else if (k == "enter" && cursor_ >= 0) {
            asked_ = cursor_;
            dialog_ = true;
            if (prompt_ && slow_key_up_ > 0) {  // the prompt at the key-down, then a slow key-up
                speech::inject(prompt_text_);
                clock_->advance(slow_key_up_);
            } else if (prompt_) {
                say(prompt_text_);
            }
        }
    }
    void answer_typed(const std::string& digits) {
        if (asked_ < 0) return;
        const std::string row = rows_[asked_];
        asked_ = -1;
        dialog_ = false;
        const std::vector<CounterLine> lines = answer_ ? answer_(row, digits) : std::vector<CounterLine>{{0.1, "ok"}};
        for (const CounterLine& l : lines) say(l.text, l.delay);
        if (closes_on_take_) {
            in_list_ = false;
            menu_row_ = -1;
        }
    }
    static void put_at(int x, int y) {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
    }
    bool all_paused() const {
        for (bool p : paused_at_key_)
            if (!p) return false;
        return !paused_at_key_.empty();
    }
    int said_count(const std::string& line) const {
        int n = 0;
        for (const std::string& s : spoken()) n += s == line;
        return n;
    }

    // The character dies while the finder searches, which then finds nothing.
    void die_during_the_search() {
        seams_.install(actions::find_object_hook(),
                       [this](const std::string& name, long long, double, const std::optional<std::string>&) {
                           finds_.push_back(name);
                           shared_state::begin_death_round();
                           return false;
                       });
    }

    // Nothing is open in front of the world: no dialog, list, NPC menu or game menu.
    bool in_world() const { return !dialog_ && !in_list_ && menu_row_ < 0 && !game_menu_; }

    // The NPC.
    bool npc_near_ = true;
    bool enter_opens_ = true;  // Enter at the found NPC opens its menu
    bool game_menu_ = false;
    std::vector<bool> find_script_;  // answers of the finder in turn, then npc_near_
    std::vector<std::string> menu_ = {"item storage", "deposit item", "Leave"};
    std::string list_option_ = "item storage";
    // The list.
    std::vector<std::string> rows_;
    bool wraps_ = true;
    bool deaf_ = false;
    int deaf_after_ = -1;  // presses of "s" the list answers before it falls silent; -1: it never does
    bool prompt_ = true;
    std::string prompt_text_ = "Please fill in the quantity";
    double slow_key_up_ = 0.0;  // seconds the Enter on a row still takes after the prompt was spoken
    bool closes_on_take_ = true;
    std::function<std::vector<CounterLine>(const std::string& row, const std::string& typed)> answer_;

    bool in_list_ = false, dialog_ = false;
    int menu_row_ = -1, cursor_ = -1, asked_ = -1;
    int menu_opens_ = 0, list_opens_ = 0, window_escapes_ = 0;
    std::vector<std::string> finds_, typed_;
    std::vector<TilePos> walks_;
    std::vector<bool> walk_paused_, paused_at_key_;
};

}  // namespace corvel::testing
