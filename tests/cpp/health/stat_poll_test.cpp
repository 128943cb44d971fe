// The R poll: the reply shape, the guards against other entities' replies, the low-MP streak, the
// poll schedule, and memory HP.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/regex.h"
#include "health/readings.h"
#include "health/stat_poll.h"
#include "health_fixture.h"

namespace corvel::testing {
namespace {

class StatPoll : public HealthTest {
protected:
    static std::optional<RegexMatch> reply(const std::string& line) {
        static const Regex re(health::STAT_RE, Regex::IGNORECASE);
        return re.search(line);
    }
    health::ReplyVerdict take(const std::string& line) {
        auto m = reply(line);
        EXPECT_TRUE(m) << line;
        return health::take_stat_reply(*m, ctx_);
    }
    health::LoopContext ctx_;
};

TEST_F(StatPoll, TaggedRepliesReadLikeThePlainOne) {
    for (const char* line : {"56835; 41000", "  56835 ;  41000  ", "buff 3 debuff 12; 56835; 41000",
                             "56835; 41000; debuff 7", "BUFF 1 buff 2 ; 56835;41000 ; DEBUFF 4 buff 9"}) {
        auto m = reply(line);
        ASSERT_TRUE(m) << line;
        EXPECT_EQ(m->group(1), "56835") << line;
        EXPECT_EQ(m->group(2), "41000") << line;
    }
    for (const char* line : {"56835; 41000; 12", "HP 56835; 41000", "56835", "buff; 56835; 41000", "5.5; 10"})
        EXPECT_FALSE(reply(line)) << line;
}

TEST_F(StatPoll, TheGuardsKeepOtherEntitiesRepliesOut) {
    struct Case {
        long long cached_mp;
        const char* line;
        health::ReplyVerdict verdict;
        long long hp_after, mp_after;
    };
    using V = health::ReplyVerdict;
    const Case cases[] = {
        {80000, "0; 0", V::ignored, 30000, 80000},        // a leaked target line
        {80000, "42000; 300", V::ignored, 30000, 80000},  // MP cannot fall below 5 % between polls
        {80000, "42000; 3000", V::accepted, 42000, 3000}, // below 5 % but not below 1000, no fight
        {4000, "42000; 300", V::accepted, 42000, 300},    // the cached MP was never high
        {0, "0; 0", V::ignored, 30000, 0},
    };
    for (const Case& c : cases) {
        reading(30000, c.cached_mp, 5.0);
        ctx_ = {};
        EXPECT_EQ(take(c.line), c.verdict) << c.line;
        EXPECT_EQ(health::get_hp(), c.hp_after) << c.line;
        EXPECT_EQ(health::get_mp(), c.mp_after) << c.line;
        const double age = health::hp_reading().age;
        if (c.verdict == V::accepted) {
            EXPECT_EQ(age, 0.0) << c.line;
        } else {
            EXPECT_EQ(age, 5.0) << c.line;  // an ignored reply leaves the reading's age alone
        }
    }
}

TEST_F(StatPoll, AnIgnoredReplyIsTracedWithItsReason) {
    reading(30000, 80000);
    take("42000; 300");
    EXPECT_EQ(lines_starting("[health]  ignored R reply 42000; 300 \u2014 MP cannot fall from 80000 to 300"), 1);
    EXPECT_EQ(lines_starting("[health]  ignored R reply 42000; 300 \u2014 target-shaped while grinding"), 1);
    take("0; 0");
    EXPECT_EQ(lines_starting("[health]  ignored R reply 0; 0 \u2014 not a valid character reading"), 1);
}

TEST_F(StatPoll, ThreeLowMpRepliesOverEightSecondsAreBelievedForMpOnly) {
    reading(30000, 80000);
    take("42000; 300");
    clock_->advance(3.5);
    take("42000; 310");
    clock_->advance(3.5);
    take("42000; 320");  // three within 7 s: still a leak
    EXPECT_EQ(health::get_mp(), 80000);
    clock_->advance(1.0);
    take("42000; 330");  // the fourth, 8 s after the first
    EXPECT_EQ(health::get_mp(), 330);
    EXPECT_EQ(health::get_hp(), 30000);
    EXPECT_EQ(lines_starting("[health]  every R poll for 8s has said MP is ~330 while the cache said 80000"), 1);
    EXPECT_EQ(ctx_.low_mp_streak, 0);
}

TEST_F(StatPoll, AnyOtherReplyBreaksTheLowMpStreak) {
    reading(30000, 80000);
    take("42000; 300");
    clock_->advance(4.0);
    take("0; 0");
    EXPECT_EQ(ctx_.low_mp_streak, 0);
    clock_->advance(4.0);
    take("42000; 300");
    clock_->advance(4.0);
    take("42000; 300");
    EXPECT_EQ(health::get_mp(), 80000);
}

TEST_F(StatPoll, AnAcceptedReplyRaisesTheMaximumAndTheThreshold) {
    config::set("min_hp_pct", std::string("50"));
    reading(30000, 50000);
    take("80000; 50000");
    EXPECT_EQ(health::heal_threshold(), 40000);
    take("30000; 50000");
    EXPECT_EQ(health::heal_threshold(), 40000);  // the maximum only grows
}

TEST_F(StatPoll, TheScheduleIsFasterBelowTheThreshold) {
    struct Case {
        long long hp;
        const char* regen_timeout;
        double interval;
    };
    const Case cases[] = {{12000, "2.0", 1.0}, {12000, "0.5", 0.5}, {0, "2.0", 2.0}, {40000, "2.0", 2.0}};
    for (const Case& c : cases) {
        reading(c.hp, 50000);
        health::LoopContext ctx;
        ctx.regen_timeout = std::stod(c.regen_timeout);
        EXPECT_DOUBLE_EQ(health::poll_schedule(ctx).eff_regen_timeout, c.interval) << c.hp;
    }
}

TEST_F(StatPoll, MemoryHpIsStoredOnlyWhenAboveZero) {
    std::optional<long long> agent = 27000;
    seams_.install(gamehp::hp_read_hook(), [&] { return agent; });
    reading(30000, 50000, 9.0);
    health::store_memory_hp(clock::monotonic());
    EXPECT_EQ(health::hp_reading().hp, 27000);
    EXPECT_EQ(health::hp_reading().age, 0.0);
    EXPECT_EQ(health::get_mp(), 50000);  // MP never comes from the agent
    clock_->advance(2.0);
    for (std::optional<long long> v : {std::optional<long long>(0), std::optional<long long>()}) {
        agent = v;
        health::store_memory_hp(clock::monotonic());
        EXPECT_EQ(health::hp_reading().hp, 27000);
        EXPECT_EQ(health::hp_reading().age, 2.0);
    }
}

TEST_F(StatPoll, TheTraceWarnsBelowHalfTheThreshold) {
    for (long long hp : {12499LL, 12500LL}) {
        reading(hp, 50000);
        health::trace_reply();
    }
    EXPECT_EQ(lines_starting("[health]  LOW HP WARNING: 12499 \u2014 below half of min_hp (25000)"), 1);
    EXPECT_EQ(lines_starting("[health]  LOW HP WARNING"), 1);
}

}  // namespace
}  // namespace corvel::testing
