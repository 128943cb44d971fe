// Broken-item recovery: the handler's gates on the manual clock, and the recovery's repair, wear and
// second repair with the success, retry and repair-NPC outcomes and their back-off.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "repair/wear.h"
#include "repair_fixture.h"

namespace corvel::testing {

namespace rp = corvel::repair;

class BrokenItem : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        seams_.install(rp::start_repair_thread_hook(), [this](std::string name, std::function<void()> body) {
            started_.push_back(name);
            bodies_.push_back(std::move(body));
            return std::shared_ptr<threads::Thread>();
        });
        seams_.install(rp::do_repair_hook(), [this](const std::string&, long long mode, const std::string& item) {
            calls_.push_back("repair " + std::to_string(mode) + " " + item);
            EXPECT_TRUE(rp::repair_running().is_set()) << "set before each repair";
            rp::repair_running().clear();
            if (repair_throws_) throw ScriptExit{"Script aborted by user.", 1};
            const bool ok = !repairs_.empty() && repairs_.front();
            if (!repairs_.empty()) repairs_.erase(repairs_.begin());
            return ok;
        });
        seams_.install(rp::wear_from_bag_hook(), [this](const std::string& item) {
            calls_.push_back("wear " + item);
            EXPECT_FALSE(rp::repair_running().is_set());
            return worn_;
        });
        rp::enable_repair(2);
    }

    // The line through the registered handler; true when it started a recovery thread.
    bool line(const std::string& text) {
        const auto before = bodies_.size();
        speech::inject(text);
        return bodies_.size() > before;
    }
    void recover(std::vector<bool> repairs, bool worn) {
        calls_.clear();
        repairs_ = std::move(repairs);
        worn_ = worn;
        rp::recover_broken_item("Honor Pendant", "6");
    }
    bool spoke(const std::string& text) const {
        for (const auto& s : speech_->spoken())
            if (s == text) return true;
        return false;
    }

    std::vector<std::string> started_;
    std::vector<std::function<void()>> bodies_;
    std::vector<std::string> calls_;
    std::vector<bool> repairs_;
    bool worn_ = true;
    bool repair_throws_ = false;
};

TEST_F(BrokenItem, TheHandlerActsInModeTwoOnlyAndHonoursItsSettings) {
    struct Case {
        const char* what;
        long long mode;
        const char* reequip;
        const char* ignore;
        const char* line;
        bool starts;
    } cases[] = {
        {"mode 1", 1, "true", "", "Honor Pendant is Damaged", false},
        {"mode 2", 2, "true", "", "Honor Pendant is Damaged", true},
        {"the word false", 2, "  FALSE ", "", "Honor Pendant is Damaged", false},
        {"0 is not false", 2, "0", "", "Honor Pendant is Damaged", true},
        {"ignored", 2, "true", "pendant", "Honor Pendant is Damaged", false},
        {"ignored in the normal form", 2, "true", "iron shoulders", "Iron  Pauldrons is Damaged", false},
    };
    for (const auto& c : cases) {
        rp::detail::reset_broken_state();
        config::set("auto_reequip", std::string(c.reequip));
        config::set("ignore_items", std::string(c.ignore));
        rp::enable_repair(c.mode);
        EXPECT_EQ(line(c.line), c.starts) << c.what;
    }
    EXPECT_EQ(started_, std::vector<std::string>(2, "corvel-broken-recover"));
    rp::disable_repair();
    EXPECT_FALSE(line("Honor Pendant is Damaged"));
}

TEST_F(BrokenItem, OneItemIsAcceptedAtMostEveryThreeMinutes) {
    EXPECT_TRUE(line("Honor Pendant is Damaged"));
    advance(100.0);
    EXPECT_FALSE(line("honor  pendant is Damaged")) << "the same item in another spelling";
    EXPECT_TRUE(line("Jade Ring is Damaged")) << "another item has its own gate";
    advance(100.0);
    EXPECT_TRUE(line("Honor Pendant is Damaged"));
}

TEST_F(BrokenItem, RecoveryOutcomes) {
    struct Case {
        const char* what;
        std::vector<bool> repairs;
        bool worn;
        std::vector<std::string> calls;
        int fails_after;
        const char* spoken;
    } cases[] = {
        {"repaired and worn", {true}, true, {"repair 2 Honor Pendant", "wear Honor Pendant"}, 0,
         "Honor Pendant repaired and equipped."},
        {"absent, worn, repaired again", {false, true}, true,
         {"repair 2 Honor Pendant", "wear Honor Pendant", "repair 2 Honor Pendant"}, 0,
         "Honor Pendant repaired and equipped."},
        {"repaired, not in the bag", {true}, false, {"repair 2 Honor Pendant", "wear Honor Pendant"}, 1,
         "Could not fully recover Honor Pendant; will retry."},
        {"neither: no second repair", {false}, false, {"repair 2 Honor Pendant", "wear Honor Pendant"}, 1,
         "Could not fully recover Honor Pendant; will retry."},
    };
    for (const auto& c : cases) {
        rp::detail::reset_broken_state();
        recover(c.repairs, c.worn);
        EXPECT_EQ(calls_, c.calls) << c.what;
        EXPECT_EQ(rp::broken_fails("honor pendant"), c.fails_after) << c.what;
        EXPECT_TRUE(spoke("Honor Pendant broke. Repairing and re-equipping.")) << c.what;
        EXPECT_TRUE(spoke(c.spoken)) << c.what;
    }
    EXPECT_TRUE(logged_line("broken-item recovery for 'Honor Pendant': repaired and re-equipped"));
    EXPECT_TRUE(logged_line("broken-item recovery for 'Honor Pendant': repaired=True worn=False; will retry"));
}

TEST_F(BrokenItem, TwoFailuresInARowAskForARepairNpcAndHoldTheItemOffForHalfAnHour) {
    EXPECT_TRUE(line("Honor Pendant is Damaged"));
    recover({false}, false);
    advance(200.0);
    EXPECT_TRUE(line("Honor Pendant is Damaged"));
    recover({false}, false);
    EXPECT_EQ(rp::broken_fails("honor pendant"), 2);
    EXPECT_TRUE(spoke("Honor Pendant could not be repaired with pliers. Please visit a repair NPC."));
    EXPECT_TRUE(logged_line(
        "broken-item recovery failed 2x for 'Honor Pendant' (repaired=False worn=False); backing off 30 min"));
    advance(rp::BROKEN_LONG_BACKOFF - 1.0);
    EXPECT_FALSE(line("Honor Pendant is Damaged"));
    advance(2.0);
    EXPECT_TRUE(line("Honor Pendant is Damaged"));
    recover({true}, false);
    EXPECT_EQ(rp::broken_fails("honor pendant"), 3) << "the count is kept through the back-off";
    EXPECT_GT(rp::broken_last("honor pendant"), now() + 1000.0) << "a new long back-off at once";
    recover({true}, true);
    EXPECT_EQ(rp::broken_fails("honor pendant"), 0);
}

TEST_F(BrokenItem, ARepairStillRunningIsWaitedForNinetySecondsAtMost) {
    rp::repair_running().set();  // a run that never ends
    const double from = now();
    recover({true}, true);
    EXPECT_GE(now() - from, rp::BROKEN_RUN_WAIT);
    EXPECT_LT(now() - from, rp::BROKEN_RUN_WAIT + 1.0);
    EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(BrokenItem, OneRecoveryAtATimeAndAnAbortLeavesTheCountAlone) {
    seams_.install(rp::wear_from_bag_hook(), [this](const std::string&) {
        const auto before = calls_.size();
        rp::recover_broken_item("Jade Ring", "6");  // a second recovery meanwhile returns at once
        EXPECT_EQ(calls_.size(), before);
        return true;
    });
    recover({true}, true);
    EXPECT_EQ(rp::broken_fails("jade ring"), 0);

    seams_.install(rp::wear_from_bag_hook(), [this](const std::string& item) {
        calls_.push_back("wear " + item);
        return worn_;
    });
    recover({false}, false);
    EXPECT_EQ(rp::broken_fails("honor pendant"), 1);
    repair_throws_ = true;
    EXPECT_THROW(recover({true}, true), ScriptExit);
    EXPECT_EQ(rp::broken_fails("honor pendant"), 1);
    repair_throws_ = false;
    recover({true}, true);
    EXPECT_EQ(calls_.size(), 2u) << "the lock was given back";
}

}  // namespace corvel::testing
