// The auto chest against a scripted radar: which lines start a flow, one flow at a time, the two
// Enters only beside a found chest, and combat given back exactly as the flow found it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../actions/menu_fixture.h"
#include "actions/find_object.h"
#include "base/sync.h"
#include "combat/flags.h"
#include "combat/state.h"
#include "items/auto_chest.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

class AutoChest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        saved_handlers_ = speech::handlers();
        attack_was_ = combat::attack_enabled();
        seams_.install(combat::arm_single_target_hook(), [this] { ++arms_; });
        seams_.install(actions::find_object_hook(), [this](const std::string& name, long long depth, double timeout,
                                                           const std::optional<std::string>&) {
            {
                std::lock_guard g(mu_);
                searches_.push_back(name + "/" + std::to_string(depth) + "/" + text::repr_float(timeout));
            }
            ++searching_;
            release_.wait(10.0);
            return found_;
        });
        release_.set();
    }
    void TearDown() override {
        release_.set();
        wait_flow_done();
        items::disable_auto_chest();
        speech::replace_handlers(saved_handlers_);
        attack_was_ ? combat::enable_attack() : combat::disable_attack();
        combat::combat_state().single_target_running.store(false);
        MenuTest::TearDown();
    }
    void wait_flow_done() {
        for (int i = 0; i < 10000 && items::chest_flow_active(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(items::chest_flow_active()) << "the chest flow never ended";
    }
    void wait_searching(int n) {
        for (int i = 0; i < 10000 && searching_ < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(searching_, n);
    }
    std::vector<std::string> searches() {
        std::lock_guard g(mu_);
        return searches_;
    }

    std::vector<speech::SpeechHandler> saved_handlers_;
    bool attack_was_ = true;
    bool found_ = true;
    std::atomic<int> arms_{0}, searching_{0};
    std::mutex mu_;
    std::vector<std::string> searches_;
    Event release_;
};

TEST_F(AutoChest, ALineWithChestAndItsSemicolonStartsAFlowAndOthersDoNot) {
    items::enable_auto_chest();
    items::enable_auto_chest();
    int installed = 0;
    for (const auto& h : speech::handlers()) installed += h.pattern->pattern() == items::CHEST_PATTERN;
    EXPECT_EQ(installed, 1);
    struct Case {
        const char* line;
        bool starts;
    };
    const Case cases[] = {
        {"Old Chest; 3 yards", true}, {"a GOLDEN CHEST;12", true}, {"Old Chest here", false}, {"Chest ;", false}};
    int flows = 0;
    for (const Case& c : cases) {
        speech::inject(c.line);
        if (c.starts) wait_searching(++flows);
        wait_flow_done();
        EXPECT_EQ(searching_, flows) << c.line;
    }
    EXPECT_EQ(searches(), (std::vector<std::string>{"Chest/8/4.0", "Chest/8/4.0"}));
    items::disable_auto_chest();
    items::disable_auto_chest();
    speech::inject("Old Chest; 3 yards");
    EXPECT_FALSE(items::chest_flow_active());
    EXPECT_EQ(searching_, flows);
}

TEST_F(AutoChest, LinesDuringAFlowAreDroppedAndTheNextOneAfterItStartsAnother) {
    items::enable_auto_chest();
    release_.clear();
    speech::inject("Old Chest;");
    wait_searching(1);
    speech::inject("Old Chest;");
    speech::inject("Old Chest;");
    release_.set();
    wait_flow_done();
    EXPECT_EQ(searching_, 1);
    EXPECT_EQ(count("enter"), 2);
    speech::inject("Old Chest;");
    wait_searching(2);
    wait_flow_done();
}

TEST_F(AutoChest, CombatComesBackOnlyAsTheFlowFoundIt) {
    items::enable_auto_chest();
    struct Case {
        bool attack_before, worker_before, found;
        int enters;
    };
    const Case cases[] = {{true, false, true, 2}, {false, false, true, 2}, {true, false, false, 0},
                          {false, false, false, 0}, {true, true, true, 2}, {true, true, false, 0}};
    for (const Case& c : cases) {
        c.attack_before ? combat::enable_attack() : combat::disable_attack();
        // A worker that runs: only its flag, the arming itself is this fixture's counter.
        combat::combat_state().single_target_running.store(c.worker_before);
        found_ = c.found;
        keys_.clear();
        const int flows = searching_, arms = arms_;
        speech::inject("Old Chest;");
        wait_searching(flows + 1);
        wait_flow_done();
        EXPECT_EQ(combat::attack_enabled(), c.attack_before) << c.attack_before << c.worker_before << c.found;
        EXPECT_EQ(arms_ - arms, c.worker_before ? 1 : 0)
            << "the combat worker comes back only when it ran before: " << c.worker_before << c.found;
        EXPECT_EQ(count("enter"), c.enters) << c.attack_before << c.worker_before << c.found;
    }
    combat::combat_state().single_target_running.store(false);
    EXPECT_FALSE(combat::single_target_running());
}

}  // namespace
}  // namespace corvel::testing
