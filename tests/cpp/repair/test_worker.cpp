// The repair worker: the rounds of mode 2, the per-item back-off, the hazard deferral and what every
// way out gives back.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "patrol/hazard_zones.h"
#include "patrol/patrol.h"
#include "repair_fixture.h"
#include "shared_state/position.h"

namespace corvel::testing {

namespace rp = corvel::repair;

class RepairWorker : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        seams_.install(rp::repair_method_2_hook(), [this](const std::string& item, std::optional<double>) {
            items_.push_back(item);
            const std::string r = outcomes_.empty() ? std::string(rp::ABSENT) : outcomes_.front();
            if (outcomes_.size() > 1) outcomes_.erase(outcomes_.begin());
            return r;
        });
        seams_.install(rp::repair_method_1_hook(), [this] {
            items_.push_back("<dialog>");
            if (method_error_) throw std::runtime_error("dialog broke");
            return dialog_ok_;
        });
    }
    void TearDown() override {
        patrol::reset_hazard_zones();
        shared_state::reset_position();
        RepairTest::TearDown();
    }

    bool run(long long mode, const std::string& item) {
        rp::repair_running().set();
        const bool ok = rp::do_repair(key_, mode, item);
        expect_everything_given_back();
        return ok;
    }

    void expect_everything_given_back() {
        EXPECT_FALSE(rp::repair_running().is_set());
        EXPECT_FALSE(rp::repair_active());
        EXPECT_FALSE(actions::nav_paused());
        EXPECT_EQ(shared_state::detail::pause_depth(), 0);
        EXPECT_EQ(shared_state::query_lock.depth(), 0);
        EXPECT_TRUE(shared_state::typing_exclusive.acquire(false));
        shared_state::typing_exclusive.release();
    }

    std::vector<std::string> outcomes_;
    std::vector<std::string> items_;
    bool dialog_ok_ = true;
    bool method_error_ = false;
};

TEST_F(RepairWorker, ModeTwoReopensTheMenuAfterEverySideRepairWhileRoundsRemain) {
    struct Case {
        const char* surface_max;
        std::vector<std::string> outcomes;
        bool result;
        int calls;
        int fails;
    } cases[] = {
        {"4", {rp::SIDE}, false, 5, 1},
        {"0", {rp::SIDE}, false, 1, 1},
        {"-3", {rp::SIDE}, false, 1, 1},
        {"4", {rp::SIDE, rp::REPAIRED}, true, 2, 0},
        {"4", {rp::ABSENT}, false, 1, 1},
        {"4", {rp::NO_MENU}, false, 1, 1},
        {"4", {rp::REPAIRED}, true, 1, 0},
    };
    for (const auto& c : cases) {
        rp::detail::reset_repair_backoff();
        keys_.clear();
        items_.clear();
        config::set("repair_surface_max", std::string(c.surface_max));
        outcomes_ = c.outcomes;
        const double before = now();
        const auto lines_before = repair_lines().size();
        EXPECT_EQ(run(2, "Honor Pendant"), c.result) << c.surface_max << " " << c.outcomes.front();
        EXPECT_EQ(static_cast<int>(items_.size()), c.calls) << c.surface_max << " " << c.outcomes.front();
        EXPECT_EQ(count(key_), c.calls) << "each round opens the menu with the repair key";
        EXPECT_EQ(rp::repair_record_result("honor pendant", false).value_or(-1), c.fails + 1) << "the recorded count";
        if (c.calls > 1) {
            EXPECT_TRUE(logged_line("reopening the repair menu for 'Honor Pendant' (retry round " +
                                    std::to_string(c.calls - 1) + ")"));
        }
        const auto lines = repair_lines();
        const bool incomplete = std::find(lines.begin() + static_cast<long>(lines_before), lines.end(),
                                          "repair flow did not complete (mode=2, item='Honor Pendant'); ESC sent.") !=
                                lines.end();
        EXPECT_EQ(incomplete, !c.result);
        EXPECT_GE(now() - before, rp::MENU_OPEN_SETTLE * c.calls + rp::REOPEN_PAUSE * (c.calls - 1) - 1e-6);
        advance(5.0);
    }
}

TEST_F(RepairWorker, ThreeFailuresHoldTheItemOffForFiveMinutesWithOneNotice) {
    outcomes_ = {rp::ABSENT};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(run(2, "Honor Pendant"));
        EXPECT_EQ(rp::repair_should_skip("honor pendant"), i == 3) << i;
        advance(10.0);
    }
    const std::string notice = "Cannot repair Honor Pendant; skipping it for now.";
    int notices = 0;
    for (const auto& s : speech_->spoken()) notices += s == notice;
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(logged_line("giving up on 'Honor Pendant' for now"));

    advance(rp::REPAIR_BACKOFF_SEC - 10.0 - 1.0);  // just inside the window from the third failure
    EXPECT_TRUE(rp::repair_should_skip("honor pendant"));
    advance(2.0);
    EXPECT_FALSE(rp::repair_should_skip("honor pendant"));
    EXPECT_EQ(rp::repair_record_result("honor pendant", false).value_or(-1), 1) << "the count started again";
    EXPECT_FALSE(rp::repair_should_skip(""));
}

TEST_F(RepairWorker, ANamelessRunRepairsButRecordsNothing) {
    outcomes_ = {rp::ABSENT};
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(run(2, ""));
    EXPECT_EQ(items_.size(), 4u);
    EXPECT_FALSE(rp::repair_record_result("", false).has_value());
    for (const auto& s : speech_->spoken()) EXPECT_EQ(s.find("Cannot repair"), std::string::npos);
}

TEST_F(RepairWorker, ModeOneAndOtherModes) {
    EXPECT_TRUE(run(1, "Iron Sword"));
    EXPECT_EQ(items_, std::vector<std::string>{"<dialog>"});
    dialog_ok_ = false;
    EXPECT_FALSE(run(1, "Iron Sword"));

    keys_.clear();
    items_.clear();
    EXPECT_FALSE(run(3, "Iron Sword"));
    EXPECT_EQ(keys_, (std::vector<std::string>{key_, "esc"}));
    EXPECT_TRUE(items_.empty());
    EXPECT_EQ(rp::repair_record_result("iron sword", true).value_or(-1), 0);
}

TEST_F(RepairWorker, AnArmedHazardZoneDefersTheRunBeforeAnyKey) {
    {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(10, 20);
    }
    shared_state::set_current_map("Reed Marsh");
    patrol::publish_zones(std::make_shared<const std::vector<TileRect>>(std::vector<TileRect>{{5, 15, 15, 25}}));
    outcomes_ = {rp::REPAIRED};
    EXPECT_FALSE(run(2, "Honor Pendant"));
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(items_.empty());
    EXPECT_TRUE(logged_line("inside a hazard zone \u2014 deferring repair of 'Honor Pendant'"));
    EXPECT_EQ(rp::repair_record_result("honor pendant", true).value_or(-1), 0) << "nothing was recorded";

    {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(30, 20);  // outside the zone
    }
    EXPECT_TRUE(run(2, "Honor Pendant"));
    EXPECT_EQ(count(key_), 1);
}

TEST_F(RepairWorker, ZonesArmedForAnotherMapDoNotDefer) {
    {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(10, 20);
    }
    shared_state::set_current_map("Reed Marsh");
    struct Case {
        const char* region;
        bool deferred;
    } cases[] = {{"Dry Hills", false}, {"REED", true}};
    for (const auto& c : cases) {
        patrol::reset_hazard_zones();
        patrol::enable_hazard_escape({}, 1.5, 0LL, std::string(c.region));  // no zone yet: no poller starts
        patrol::publish_zones(std::make_shared<const std::vector<TileRect>>(std::vector<TileRect>{{5, 15, 15, 25}}));
        keys_.clear();
        outcomes_ = {rp::REPAIRED};
        EXPECT_EQ(run(2, "Honor Pendant"), !c.deferred) << c.region;
        EXPECT_EQ(keys_.empty(), c.deferred) << c.region;
    }
}

TEST_F(RepairWorker, AnErrorOrAnAbortInsideTheMenuGivesEverythingBack) {
    method_error_ = true;
    rp::repair_running().set();
    EXPECT_THROW(rp::do_repair(key_, 1, "Iron Sword"), std::runtime_error);
    expect_everything_given_back();

    seams_.install(keyboard::keypress_hook(), [](std::string_view, const std::optional<std::string>&,
                                                 std::optional<double>, std::optional<double>) {
        throw ScriptExit{"Script aborted by user.", 1};
    });
    rp::repair_running().set();
    EXPECT_THROW(rp::do_repair(key_, 2, "Iron Sword"), ScriptExit);
    expect_everything_given_back();
    EXPECT_EQ(rp::repair_record_result("iron sword", true).value_or(-1), 0) << "no outcome for such a run";
}

TEST_F(RepairWorker, TheMenuIsWorkedUnderEveryHold) {
    seams_.install(rp::repair_method_2_hook(), [this](const std::string&, std::optional<double>) {
        EXPECT_TRUE(rp::repair_active());
        EXPECT_TRUE(actions::nav_paused());
        EXPECT_GT(shared_state::detail::pause_depth(), 0);
        EXPECT_EQ(shared_state::query_lock.depth(), 1);
        EXPECT_TRUE(shared_state::typing_exclusive.held_by_current_thread());
        EXPECT_TRUE(rp::repair_running().is_set());
        return std::string(rp::REPAIRED);
    });
    EXPECT_TRUE(run(2, "Honor Pendant"));
}

}  // namespace corvel::testing
