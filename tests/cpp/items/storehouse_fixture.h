#pragma once
// The storehouse's deposit menu and the bag's discard prompt against a scripted game: Enter on the
// keeper opens his menu ("Take item", "Deposit item", "Leave"; "s" moves), "Deposit item" opens the
// list of piles "<slot>; <count> <name>; weight 1" under a cursor that "s" moves and that wraps, Enter
// on a pile asks for its quantity, and the typed number deposits the pile (its row collapses) or is
// refused. Every key records whether the menu pause was set when it came.
#include <string>
#include <vector>

#include "../restock/restock_fixture.h"
#include "actions/find_object.h"
#include "actions/quantity_entry.h"
#include "items/items.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

struct StorePile {
    std::string name;
    long long count = 1;
};

class StorehouseTest : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        actions::detail::reset_quantity_routes();
        seams_.install(actions::find_object_hook(), [this](const std::string& name, long long, double,
                                                           const std::optional<std::string>&) {
            approached_.push_back(name);
            return keeper_near_;
        });
        seams_.install(keyboard::type_digits_hook(),
                       [this](std::string_view digits, double, const std::optional<std::string>& route) {
                           typed_.emplace_back(digits);
                           typed_paused_.push_back(shared_state::pause_background.is_set());
                           answer_typed(std::string(digits));
                           return route.value_or("sendinput");
                       });
        seams_.install(keyboard::submit_quantity_hook(), [](const std::optional<std::string>&) { return true; });
        seams_.install(keyboard::escape_quantity_hook(), [] {});
        on_key_ = [this](const std::string& k) {
            paused_at_key_.push_back(shared_state::pause_background.is_set());
            react(k);
        };
    }
    void TearDown() override {
        actions::detail::reset_quantity_routes();
        shared_state::suppress_focus_pause.set();
        RestockTest::TearDown();
    }

    virtual void react(const std::string& k) {
        if (k == "esc") {
            if (in_list_) in_list_ = false;
            else menu_row_ = -1;
            return;
        }
        if (menu_row_ < 0) {
            if (k == "enter" && keeper_near_) {
                menu_row_ = 0;
                ASSERT_FALSE(menu_.empty());
                say(menu_[0]);
            }
            return;
        }
        if (!in_list_) {
            if (k == "s") {
                menu_row_ = std::min(menu_row_ + 1, int(menu_.size()) - 1);
                say(menu_[menu_row_]);
            } else if (k == "enter" && menu_[menu_row_] == "Deposit item") {
                in_list_ = true;
                cursor_ = -1;
                list_presses_ = 0;
            }
            return;
        }
        if (k == "s" && !piles_.empty()) {
            ++list_presses_;
            cursor_ = (cursor_ + 1) % int(piles_.size());
            say(row(cursor_));
        } else if (k == "enter" && cursor_ >= 0) {
            asked_ = cursor_;
            say("Please fill in the quantity");
        }
    }
    std::string row(int i) const {
        return std::to_string(i + 1) + "; " + std::to_string(piles_[i].count) + " " + piles_[i].name + "; weight 1";
    }
    void answer_typed(const std::string&) {
        if (asked_ < 0) return;
        if (storage_full_) {
            say("The storage is full", 0.3);
            return;
        }
        const std::string name = piles_[asked_].name;
        piles_.erase(piles_.begin() + asked_);
        deposited_.push_back(name);
        asked_ = -1;
        say("You deposited " + name, 0.3);
    }
    bool all_paused() const {
        for (bool p : paused_at_key_)
            if (!p) return false;
        return true;
    }

public:
    std::vector<std::string> menu_ = {"Take item", "Deposit item", "Leave"};
    std::vector<StorePile> piles_;
    bool keeper_near_ = true;
    bool storage_full_ = false;
    bool in_list_ = false;
    int menu_row_ = -1;
    int cursor_ = -1;
    int asked_ = -1;
    int list_presses_ = 0;
    std::vector<std::string> approached_, typed_, deposited_;
    std::vector<bool> typed_paused_, paused_at_key_;
};

}  // namespace corvel::testing
