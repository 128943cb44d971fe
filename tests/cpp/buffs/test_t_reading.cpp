// The buff slots read from the settings, and the one shared T reading with its one-second cache.
#include <atomic>
#include <stdexcept>
#include <thread>

#include "../config/fresh_settings.h"
#include "base/sync.h"
#include "buffs_fixture.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

using buffs::BuffSkill;
using Settings = std::map<std::string, std::string>;

TEST_F(BuffsTest, SlotsAreReadAsConfigured) {
    struct Case {
        const char* what;
        Settings settings;
        std::vector<BuffSkill> want;
    } cases[] = {
        {"nothing set", {}, {}},
        {"only slot 3", {{"buf_skill_3_key", " g "}, {"buf_skill_3_time_cooldown_seconds", "30"}},
         {{3, "g", "time cooldown", 30.0, 0.0, false}}},
        {"a condition with blanks and capitals",
         {{"buf_skill_2_key", "tab2:Y"}, {"buf_skill_2_condition", " Rage "}, {"buf_skill_2_rage_requirement", "50"}},
         {{2, "tab2:Y", "rage", 50.0, 0.0, false}}},
        {"an unknown condition", {{"buf_skill_1_key", "1"}, {"buf_skill_1_condition", "combo"},
                                  {"buf_skill_1_time_cooldown_seconds", "12"}, {"buf_skill_1_rage_requirement", "40"}},
         {{1, "1", "time cooldown", 12.0, 0.0, false}}},
        {"an empty condition", {{"buf_skill_1_key", "1"}, {"buf_skill_1_condition", ""}}, {{1, "1", "time cooldown", 0.0, 0.0, false}}},
        {"only the other condition's requirement",
         {{"buf_skill_1_key", "1"}, {"buf_skill_1_condition", "combos"}, {"buf_skill_1_rage_requirement", "9"}},
         {{1, "1", "combos", 0.0, 0.0, false}}},
        {"negative and unreadable numbers", {{"buf_skill_1_key", "1"}, {"buf_skill_1_recast_seconds", "-5"},
                                             {"buf_skill_1_time_cooldown_seconds", "-3"},
                                             {"buf_skill_2_key", "2"}, {"buf_skill_2_recast_seconds", "soon"},
                                             {"buf_skill_2_use_during_fights", "yes"}},
         {{1, "1", "time cooldown", 0.0, 0.0, false}, {2, "2", "time cooldown", 0.0, 0.0, true}}},
        {"a blank key is no slot", {{"buf_skill_1_key", "   "}, {"buf_skill_2_key", "x"}, {"buf_skill_2_recast_seconds", "90"}},
         {{2, "x", "time cooldown", 0.0, 90.0, false}}},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        set(c.settings);
        EXPECT_EQ(buffs::configured_skills(), c.want) << c.what;
        EXPECT_EQ(buffs::enabled(), !c.want.empty()) << c.what;
    }
}

TEST_F(BuffsTest, TheMetricIsTheFirstFieldsLeadingWholeNumber) {
    struct Case {
        std::optional<std::string> text;
        std::optional<int> metric;
    } cases[] = {
        {"45;12.50", 45}, {"45; 12.5; 3", 45}, {"0;96.0", 0}, {"-5;1.0", -5}, {"7.9;1.0", 7}, {"12.7", 12},
        {"7/10;1.0", 7},  {"+4;1.0", std::nullopt}, {"12abc;1.0", std::nullopt}, {"s12 e34;96.0;97.4", std::nullopt},
        {"", std::nullopt}, {std::nullopt, std::nullopt}, {" ;1.0", std::nullopt}, {"x;1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> in;
        if (c.text) in = *c.text;
        EXPECT_EQ(buffs::parse_t_metric(in), c.metric) << c.text.value_or("<none>");
    }
}

TEST_F(BuffsTest, OnlyAReplyWithADecimalSecondFieldIsRead) {
    struct Case {
        const char* line;
        std::optional<int> metric;
    } cases[] = {
        {"45;12.50", 45}, {"45; 12.5; 3", 45}, {"0;96.0", 0}, {"0;87.0;97.4", 0}, {"-5;1.0", -5}, {"7.9;1.0", 7},
        {"12abc;1.0", std::nullopt}, {"s12 e34;96.0;97.4", std::nullopt},
        {"45;12;3", std::nullopt},  // a monster's "n;n" HP reply: no match at all
        {"5230; 20000", std::nullopt},
    };
    for (const auto& c : cases) {
        buffs::reset_state();
        forget();
        t_line = c.line;
        EXPECT_EQ(buffs::read_t_metric(), c.metric) << c.line;
        ASSERT_EQ(queries().size(), 1u) << c.line;
        EXPECT_EQ(queries()[0].key, "t");
        EXPECT_DOUBLE_EQ(queries()[0].timeout, 0.8);
    }
}

TEST_F(BuffsTest, AReadingIsReusedForOneSecondTheBoundIncluded) {
    struct Case {
        const char* what;
        double later;
        bool force;
        bool presses_again;
    } cases[] = {
        {"half a second", 0.5, false, false},
        {"exactly a second", 1.0, false, false},
        {"just over a second", 1.001, false, true},
        {"forced", 0.5, true, true},
    };
    for (const auto& c : cases) {
        buffs::reset_state();
        forget();
        t_line = "40;96.0";
        EXPECT_EQ(buffs::read_t_metric(), 40);
        t_line = "70;96.0";
        clock_->advance(c.later);
        EXPECT_EQ(buffs::read_t_metric(0.8, c.force), c.presses_again ? 70 : 40) << c.what;
        EXPECT_EQ(queries().size(), c.presses_again ? 2u : 1u) << c.what;
    }
}

TEST_F(BuffsTest, TheCacheCountsFromTheReplyAndRemembersNoReplyToo) {
    on_query = [this] { clock_->advance(0.3); };  // the reply takes 0.3 s
    EXPECT_EQ(buffs::read_t_metric(), std::nullopt);
    EXPECT_DOUBLE_EQ(buffs::detail::t_cache().at, clock_->now());
    t_line = "55;96.0";
    clock_->advance(1.0);  // 1.3 s after the ask, 1.0 s after the reply
    EXPECT_EQ(buffs::read_t_metric(), std::nullopt);
    EXPECT_EQ(queries().size(), 1u) << "no reply is remembered like a reading";
    buffs::reset_state();
    EXPECT_EQ(buffs::read_t_metric(), 55) << "a reset empties the cache";
    EXPECT_EQ(queries().size(), 2u);
}

TEST_F(BuffsTest, TheFirstReadOfARunAlwaysAsks) {
    // A stored time of 0.0 is "nothing cached", whatever the clock reads.
    clock_->set(0.5);
    t_line = "3;96.0";
    EXPECT_EQ(buffs::read_t_metric(), 3);
    EXPECT_EQ(queries().size(), 1u);
}

// Holds query_lock on another thread until released.
class LockHolder {
public:
    LockHolder() {
        t_ = std::thread([this] {
            shared_state::query_lock.acquire();
            taken_.set();
            release_.wait(10.0);
            shared_state::query_lock.release();
        });
        taken_.wait(5.0);
    }
    ~LockHolder() {
        release_.set();
        t_.join();
    }

private:
    Event taken_, release_;
    std::thread t_;
};

TEST_F(BuffsTest, ABoundedReadGivesUpOnABusyLockWithoutTouchingTheCache) {
    buffs::detail::set_t_cache(clock_->now() - 5.0, 12);  // stale
    {
        LockHolder busy;
        EXPECT_EQ(buffs::read_t_metric(0.8, false, 0.0), std::nullopt);
    }
    EXPECT_TRUE(queries().empty()) << "nothing is pressed";
    EXPECT_DOUBLE_EQ(buffs::detail::t_cache().at, clock_->now() - 5.0);
    EXPECT_EQ(buffs::detail::t_cache().metric, 12);
}

TEST_F(BuffsTest, TheReplyWaitOfABoundedReadIsBoundedToo) {
    struct Case {
        double timeout;
        std::optional<double> total;
        double wait;
    } cases[] = {{0.8, 0.0, 0.05}, {0.8, 0.5, 0.5}, {0.8, 2.0, 0.8}, {0.8, -1.0, 0.05}, {0.8, std::nullopt, 0.8},
                 {2.5, std::nullopt, 2.5}};
    for (const auto& c : cases) {
        buffs::reset_state();
        forget();
        t_line = "1;1.0";
        EXPECT_EQ(buffs::read_t_metric(c.timeout, false, c.total), 1);
        ASSERT_EQ(queries().size(), 1u);
        EXPECT_DOUBLE_EQ(queries()[0].timeout, c.wait);
    }
}

TEST_F(BuffsTest, AHolderOfTheLockReadsWithoutWaitingForItself) {
    shared_state::query_lock.acquire();
    t_line = "9;1.0";
    EXPECT_EQ(buffs::read_t_metric(0.8, false, 0.0), 9);
    EXPECT_EQ(shared_state::query_lock.depth(), 1);
    shared_state::query_lock.release();
}

TEST_F(BuffsTest, AFailingQueryReleasesTheLockAndKeepsTheCache) {
    buffs::detail::set_t_cache(clock_->now() - 5.0, 12);
    on_query = [] { throw std::runtime_error("link down"); };
    for (std::optional<double> total : {std::optional<double>(0.5), std::optional<double>()}) {
        EXPECT_THROW(buffs::read_t_metric(0.8, false, total), std::runtime_error);
        EXPECT_FALSE(shared_state::query_lock.locked());
        EXPECT_EQ(buffs::detail::t_cache().metric, 12);
    }
    on_query = [] { throw ScriptExit{"Script aborted by user.", 1}; };
    EXPECT_THROW(buffs::read_t_metric(), ScriptExit);
    EXPECT_FALSE(shared_state::query_lock.locked());
}

}  // namespace
}  // namespace corvel::testing
