// The repair switch and the damage warning: one handler per switch, the refusal of an empty key,
// mode 0's stop, the name taken from the line or the lines before it, and what starts no run.
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "combat/hooks.h"
#include "repair_fixture.h"
#include "shared_state/abort_pump.h"

namespace corvel::testing {

namespace rp = corvel::repair;

class RepairSwitch : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        seams_.install(rp::start_repair_thread_hook(), [this](std::string name, std::function<void()> body) {
            if (thread_fails_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            started_.push_back(name);
            bodies_.push_back(std::move(body));
            return std::shared_ptr<threads::Thread>();
        });
        seams_.install(rp::do_repair_hook(), [this](const std::string& key, long long mode, const std::string& item) {
            runs_.push_back(key + "|" + std::to_string(mode) + "|" + item);
            rp::repair_running().clear();
            return true;
        });
        seams_.install(rp::note_repair_hook(), [this] { ++counted_; });
        seams_.install(shared_state::stop_run_hook(), [this] { ++stops_; });
    }

    static int damage_handlers() {
        int n = 0;
        for (const auto& h : speech::handlers()) n += h.pattern->pattern() == rp::DAMAGE_PATTERN;
        return n;
    }
    bool spoke(const std::string& text) const {
        for (const auto& s : speech_->spoken())
            if (s == text) return true;
        return false;
    }

    bool thread_fails_ = false;
    std::vector<std::string> started_;
    std::vector<std::function<void()>> bodies_;
    std::vector<std::string> runs_;
    int counted_ = 0;
    int stops_ = 0;
};

TEST_F(RepairSwitch, EverySwitchLeavesOneHandlerBoundToTheLatestKey) {
    rp::enable_repair(2);
    config::set("repair_key", std::string(" 7 "));
    rp::enable_repair(2);
    EXPECT_EQ(damage_handlers(), 1);
    EXPECT_TRUE(rp::broken_handler_armed());
    speech::inject("Iron Sword about to damage");
    ASSERT_EQ(bodies_.size(), 1u);
    EXPECT_EQ(started_, std::vector<std::string>{"corvel-repair"});
    EXPECT_TRUE(rp::repair_running().is_set()) << "set before the worker starts";
    bodies_[0]();
    EXPECT_EQ(runs_, std::vector<std::string>{"7|2|Iron Sword"});
    EXPECT_EQ(counted_, 1);
    EXPECT_TRUE(spoke("Repairing Iron Sword."));
    EXPECT_TRUE(logged_line("damage event - item='Iron Sword' mode=2"));

    rp::enable_repair(-1);
    EXPECT_EQ(damage_handlers(), 0);
    EXPECT_FALSE(rp::repair_enabled());
    EXPECT_FALSE(rp::broken_handler_armed());
    speech::inject("Iron Sword about to damage");
    EXPECT_EQ(bodies_.size(), 1u);
}

TEST_F(RepairSwitch, AnEmptyKeyRefusesModesOneAndTwoButNotModeZero) {
    config::set("repair_key", std::string("   "));
    for (long long mode : {1LL, 2LL}) {
        rp::enable_repair(mode);
        EXPECT_FALSE(rp::repair_enabled()) << mode;
        EXPECT_EQ(rp::repair_mode(), mode);
        EXPECT_EQ(damage_handlers(), 0) << mode;
    }
    bool told = false;
    for (const auto& s : speech_->spoken()) told = told || (s.find("repair_key") != std::string::npos && s.find("off") != std::string::npos);
    EXPECT_TRUE(told);
    speech::inject("Iron Sword about to damage");
    EXPECT_TRUE(bodies_.empty());

    config::set("ignore_items", std::string("sword"));
    rp::enable_repair(0);
    EXPECT_EQ(damage_handlers(), 1);
    speech::inject("Iron Sword about to damage");
    EXPECT_TRUE(spoke("Equipment about to damage - closing bot"));
    EXPECT_EQ(stops_, 1) << "the ignore list does not apply in mode 0";
    EXPECT_EQ(counted_, 0);
    EXPECT_TRUE(bodies_.empty());
}

TEST_F(RepairSwitch, LinesThatStartNoRun) {
    struct Case {
        const char* what;
        long long mode;
        const char* ignore;
        bool running;
        const char* line;
    } cases[] = {
        {"mode 3", 3, "", false, "Iron Sword about to damage"},
        {"a run pending", 2, "", true, "Iron Sword about to damage"},
        {"an ignored fragment", 2, "SWORD", false, "Your Iron Sword is about to damage"},
        {"a player's chat", 2, "", false, "Bob: my Iron Sword is about to damage"},
        {"a whisper", 2, "", false, "[Whisper] Ann says: Iron Sword about to damage"},
        {"a player's chat in mode 0", 0, "", false, "Bob: Iron Sword about to damage"},
    };
    for (const auto& c : cases) {
        config::set("ignore_items", std::string(c.ignore));
        rp::enable_repair(c.mode);
        if (c.running) rp::repair_running().set();
        speech::inject(c.line);
        EXPECT_TRUE(bodies_.empty()) << c.what;
        EXPECT_EQ(counted_, 0) << c.what;
        EXPECT_EQ(stops_, 0) << c.what;
        EXPECT_EQ(rp::repair_running().is_set(), c.running) << c.what;
        rp::repair_running().clear();
    }
    EXPECT_TRUE(repair_lines().empty());
}

TEST_F(RepairSwitch, TheNameComesFromTheLineOrTheNewestItemLikeLineBeforeIt) {
    struct Case {
        std::vector<std::string> before;
        const char* line;
        const char* name;
        const char* spoken;
    } cases[] = {
        {{}, "Your Heavenly Honor Pendant is about to damage", "Heavenly Honor Pendant", "Repairing Heavenly Honor Pendant."},
        {{"Honor Pendant", "Forest Wolf 12 yard", "4100 HP", "a;b"}, "--  about to damage", "Honor Pendant",
         "Repairing Honor Pendant."},
        {{"71818; 71818"}, "-- about to damage", "", "Repairing equipment."},
    };
    rp::enable_repair(2);
    for (const auto& c : cases) {
        bodies_.clear();
        runs_.clear();
        for (const auto& l : c.before) said(l, 0.1);
        speech::inject(c.line);
        ASSERT_EQ(bodies_.size(), 1u) << c.line;
        bodies_[0]();
        EXPECT_EQ(runs_, std::vector<std::string>{"6|2|" + std::string(c.name)}) << c.line;
        EXPECT_TRUE(spoke(c.spoken)) << c.line;
        advance(5.0);
    }
}

TEST_F(RepairSwitch, AHeldOffItemIsPassedOverQuietly) {
    rp::enable_repair(2);
    for (int i = 0; i < rp::REPAIR_FAIL_LIMIT; ++i) rp::repair_record_result("iron sword", false);
    speech::inject("Iron  SWORD about to damage");
    EXPECT_TRUE(bodies_.empty());
    EXPECT_EQ(counted_, 0);
}

TEST_F(RepairSwitch, AWorkerThatCannotStartLeavesNoRunPending) {
    rp::enable_repair(2);
    thread_fails_ = true;
    speech::inject("Iron Sword about to damage");  // the dispatcher logs the handler's error
    EXPECT_FALSE(rp::repair_running().is_set());
    thread_fails_ = false;
    speech::inject("Iron Sword about to damage");
    EXPECT_EQ(bodies_.size(), 1u) << "the next warning starts its run";
}

}  // namespace corvel::testing
