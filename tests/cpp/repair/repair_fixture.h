#pragma once
// Repair flows against a scripted game: the menu fixture's manual clock, keys and speech, a repair
// menu that answers the repair key and the cursor keys as the game's does, and the repair module's
// state back at load before and after each test.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../actions/menu_fixture.h"
#include "actions/coordination.h"
#include "repair/broken.h"
#include "repair/methods.h"
#include "repair/names.h"
#include "repair/repair.h"
#include "repair/worker.h"
#include "restock/restock.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

// The game's side of the repair key: the dialog of mode 1 or the item list of mode 2.
struct FakeRepairMenu {
    std::vector<std::string> rows;   // spoken as they are
    std::string prompt;              // spoken first when the menu opens ("" for none)
    bool silent = false;             // no tool left: the key opens nothing
    double lag = 0.1;                // a row is spoken this long after its key
    bool stalled = false;            // the cursor never moves
    bool open = false;
    int cursor = 0;
    std::vector<std::string> entered;  // rows Enter was pressed on
};

inline FakeRepairMenu repair_menu(std::vector<std::string> rows, std::string prompt = "", bool silent = false,
                                  bool stalled = false) {
    FakeRepairMenu m;
    m.rows = std::move(rows);
    m.prompt = std::move(prompt);
    m.silent = silent;
    m.stalled = stalled;
    return m;
}

class RepairTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        repair::detail::reset_repair_state();
        restock::reset_restock_state();
        actions::set_nav_paused(false);
        on_key_ = [this](const std::string& k) { menu_key(k); };
        // A real repair thread would outlive the test and press keys into the next one.
        seams_.install(repair::start_repair_thread_hook(), [](std::string name, std::function<void()>) {
            ADD_FAILURE() << "a test started the thread " << name;
            return std::shared_ptr<threads::Thread>();
        });
    }
    void TearDown() override {
        repair::detail::reset_repair_state();
        restock::reset_restock_state();
        actions::set_nav_paused(false);
        MenuTest::TearDown();
    }

    void menu_key(const std::string& k) {
        FakeRepairMenu& m = menu_;
        if (k == key_) {
            if (m.silent) return;
            m.open = true;
            m.cursor = 0;
            if (!m.prompt.empty()) say(m.prompt, 0.05);
            if (!m.rows.empty()) say(m.rows[0], m.lag);
            return;
        }
        if (!m.open) return;
        const int n = static_cast<int>(m.rows.size());
        if ((k == "s" || k == "w") && n > 0) {
            if (!m.stalled) m.cursor = ((m.cursor + (k == "s" ? 1 : -1)) % n + n) % n;
            say(m.rows[m.cursor], m.lag);
        } else if (k == "enter" && n > 0) {
            m.entered.push_back(m.rows[m.cursor]);
            m.open = false;  // a repair closes the menu
        } else if (k == "esc") {
            m.open = false;
        }
    }

    // Opens the menu as the worker does: the clock, the repair key, 0.8 s.
    double open_menu() {
        const double opened_at = now();
        press(key_);
        advance(repair::MENU_OPEN_SETTLE);
        return opened_at;
    }

    // Messages the repair tag logged.
    std::vector<std::string> repair_lines() const { return logged("repair"); }
    bool logged_line(const std::string& text) const {
        for (const auto& l : repair_lines())
            if (l == text) return true;
        return false;
    }

    std::string key_ = "6";
    FakeRepairMenu menu_;
};

}  // namespace corvel::testing
