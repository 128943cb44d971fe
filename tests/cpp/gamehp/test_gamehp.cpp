// Memory HP: the tolerance, the trust state machine with its log lines, the motion skip, the 0.5 s
// cache, and the gate in front of every request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "agentlink/agentlink.h"
#include "gamehp/gamehp.h"
#include "memsafe/memsafe.h"

namespace corvel::testing {
namespace {

namespace hp = gamehp;

class MemoryHp : public LoggerTest {
public:
    void SetUp() override {
        LoggerTest::SetUp();
        seams_.install(agentlink::rpc_playerhp_hook(), [this] {
            ++requests;
            return agent;
        });
        seams_.install(memsafe::safe_to_read_hook(), [this](std::string_view) { return gate_open; });
        seams_.install(memsafe::note_result_hook(), [this](bool ok) { reported.push_back(ok); });
        hp::reset();
    }
    void TearDown() override {
        seams_.restore_all();
        hp::reset();
        LoggerTest::TearDown();
    }
    // One spoken value against the agent's value, past the cache and the motion window.
    void calibrate(long long spoken, std::optional<long long> agent_hp) {
        clock_->advance(4.5);
        agent = agent_hp;
        hp::calibrate(spoken);
    }
    void earn(long long value = 30000) {
        for (int i = 0; i < 3; ++i) calibrate(value, value);
        ASSERT_TRUE(hp::detail::snapshot().trusted);
    }
    int count_lines(const std::string& start) {
        int n = 0;
        for (const auto& l : console_lines()) n += l.rfind(start, 0) == 0;
        return n;
    }

    Seams seams_;
    std::optional<long long> agent = 30000;
    bool gate_open = true;
    int requests = 0;
    std::vector<bool> reported;
};

const std::string kVerified = "[health]  memory HP VERIFIED against NVDA";
const std::string kDoubt = "[health]  memory HP disagreed once with NVDA";
const std::string kLost = "[health]  memory HP disagrees with NVDA";

TEST_F(MemoryHp, TheSlackIsTwoPercentButAtLeastFiveHundred) {
    const std::pair<long long, long long> cases[] = {{1, 500}, {10000, 500}, {25049, 500}, {25050, 501}, {30000, 600}};
    for (const auto& [spoken, slack] : cases) EXPECT_EQ(hp::slack_for(spoken), slack) << spoken;
}

TEST_F(MemoryHp, AgreementIsWithinTheSlackEitherWay) {
    struct Case {
        long long spoken, agent;
        bool agrees;
    };
    const Case cases[] = {{30000, 30600, true}, {30000, 30601, false}, {30000, 29400, true},
                          {10000, 10500, true}, {10000, 9499, false}};
    for (const Case& c : cases) {
        hp::reset();
        calibrate(c.spoken, c.agent);
        const auto s = hp::detail::snapshot();
        EXPECT_EQ(s.agreements, c.agrees ? 1 : 0) << c.spoken << " vs " << c.agent;
        EXPECT_EQ(s.disagreements, c.agrees ? 0 : 1) << c.spoken << " vs " << c.agent;
    }
}

TEST_F(MemoryHp, UncomparedHpIsBelievedWhilePositive) {
    EXPECT_EQ(hp::read(), 30000);
    clock_->advance(0.5);
    agent = 0;
    EXPECT_EQ(hp::read(), std::nullopt);
    EXPECT_EQ(hp::why_untrusted(), "memory HP is not calibrated yet");
}

TEST_F(MemoryHp, OneDisagreementWithoutEarnedTrustSilencesReadUntilTheNextAgreement) {
    calibrate(30000, 35000);
    EXPECT_EQ(hp::read(), std::nullopt);
    calibrate(35000, 35000);
    EXPECT_EQ(hp::read(), 35000);
    EXPECT_EQ(count_lines("[health]"), 0);  // presumed and doubted states log nothing
}

TEST_F(MemoryHp, ThreeAgreementsEarnTrustAndTheVerifiedLineComesOncePerRun) {
    calibrate(30000, 30000);
    calibrate(30000, 30100);
    EXPECT_FALSE(hp::detail::snapshot().trusted);
    calibrate(30000, 30200);
    EXPECT_TRUE(hp::detail::snapshot().trusted);
    EXPECT_EQ(hp::why_untrusted(), "");
    const auto lines = console_lines();
    ASSERT_EQ(count_lines(kVerified), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kVerified + " (3 agreements, latest mem=30200 nvda=30000) — healing now uses the "
                                        "latency-free reading");
    for (int i = 0; i < 3; ++i) calibrate(30000, 40000);  // revoked
    EXPECT_EQ(hp::why_untrusted(), "memory HP was verified earlier and then revoked (it disagreed with NVDA)");
    earn();
    EXPECT_EQ(count_lines(kVerified), 1);
    hp::reset();
    earn();
    EXPECT_EQ(count_lines(kVerified), 2);
}

TEST_F(MemoryHp, EarnedTrustSurvivesTwoDisagreementsAndFallsAtTheThird) {
    earn();
    console_.clear();
    calibrate(30000, 20000);
    EXPECT_EQ(hp::read(), 20000);
    calibrate(30000, 20000);
    EXPECT_TRUE(hp::trusted());
    auto lines = console_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kDoubt + " (mem=20000 nvda=30000) — NOT revoking trust yet (1/3); a leaked target reply "
                                 "looks exactly like this");
    EXPECT_NE(lines[1].find("(2/3)"), std::string::npos);
    calibrate(30000, 20000);
    EXPECT_FALSE(hp::trusted());
    EXPECT_EQ(hp::read(), std::nullopt);
    ASSERT_FALSE(console_lines().empty());
    EXPECT_EQ(console_lines().back(),
              kLost + " (mem=20000 nvda=30000, slack 600) — falling back to speech readings");
    calibrate(30000, 20000);  // rejected stays rejected, quietly
    EXPECT_EQ(console_lines().size(), 3u);
}

TEST_F(MemoryHp, AnAgreementWithEarnedTrustClearsTheDoubt) {
    earn();
    calibrate(30000, 20000);
    calibrate(30000, 30000);
    EXPECT_EQ(hp::detail::snapshot().disagreements, 0);
    calibrate(30000, 20000);
    calibrate(30000, 20000);
    EXPECT_TRUE(hp::trusted());
}

TEST_F(MemoryHp, ZeroHpIsReportedOnlyWithEarnedTrust) {
    earn();
    clock_->advance(1.0);
    agent = 0;
    EXPECT_EQ(hp::read(), 0);  // the freeze check takes this as death
    hp::reset();
    clock_->advance(1.0);
    EXPECT_EQ(hp::read(), std::nullopt);
}

TEST_F(MemoryHp, ACalibrationWhileHpMovesIsSkipped) {
    calibrate(30000, 30000);
    clock_->advance(4.0);  // within the window: 4.0 s after the previous sample
    agent = 33000;
    hp::calibrate(30000);
    auto s = hp::detail::snapshot();
    EXPECT_EQ(s.agreements, 1);
    EXPECT_EQ(s.disagreements, 0);
    EXPECT_EQ(s.prev_mem, 33000);  // the sample is replaced all the same
    clock_->advance(4.1);
    agent = 36000;
    hp::calibrate(30000);  // past the window: compared, and it disagrees
    EXPECT_EQ(hp::detail::snapshot().disagreements, 1);
}

// A busy computer: the R poll comes every six seconds while grinding, so the window above never
// holds, and the spoken reply tells of the moment before a drop the agent already shows. Measured
// from the R key's own reading, a drop between key and reply is motion, never a disagreement: the
// trust that makes healing quick survives every such poll.
TEST_F(MemoryHp, ADropBetweenTheRKeyAndItsReplyIsNeverADisagreement) {
    earn(30000);
    long long hp_now = 30000;
    for (int poll = 0; poll < 5; ++poll) {
        clock_->advance(6.0);
        const long long at_key = hp_now;
        hp_now -= 2000;  // the hit lands after the key went down, before the reply is read
        agent = hp_now;
        hp::calibrate(at_key, at_key);
    }
    auto s = hp::detail::snapshot();
    EXPECT_TRUE(s.trusted);
    EXPECT_EQ(s.disagreements, 0);
    // A steady HP the reply contradicts is still a disagreement.
    clock_->advance(6.0);
    hp::calibrate(hp_now + 5000, hp_now);
    EXPECT_EQ(hp::detail::snapshot().disagreements, 1);
}

TEST_F(MemoryHp, SpokenOrAgentValuesOfZeroAreNeverCompared) {
    calibrate(0, 30000);
    hp::calibrate(std::nullopt);
    calibrate(30000, 0);
    calibrate(30000, std::nullopt);
    const auto s = hp::detail::snapshot();
    EXPECT_EQ(s.agreements + s.disagreements, 0);
}

TEST_F(MemoryHp, OneRequestServesEveryCallerForHalfASecond) {
    EXPECT_EQ(hp::read(), 30000);
    clock_->advance(0.2);
    EXPECT_EQ(hp::read(), 30000);
    EXPECT_EQ(requests, 1);
    clock_->advance(0.3);
    agent.reset();  // the request fails: told to the gate, and not retried for 0.5 s
    EXPECT_EQ(hp::read(), std::nullopt);
    clock_->advance(0.4);
    EXPECT_EQ(hp::read(), std::nullopt);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    clock_->advance(0.1);
    agent = 29000;
    EXPECT_EQ(hp::read(), 29000);
    EXPECT_EQ(requests, 3);
}

// The health cycle's own read: a cached value is asked again however young it is, a cached failure
// is not (a failing agent is asked no more often than the cache allows), and what it reads serves
// the other callers' reads.
TEST_F(MemoryHp, AReadWithinAnAgeSkipsACachedValueButNotACachedFailure) {
    EXPECT_EQ(hp::read(), 30000);
    clock_->advance(0.1);
    agent = 4000;
    EXPECT_EQ(hp::read(), 30000);            // the cache
    EXPECT_EQ(hp::read_within(0.0), 4000);   // fresh
    EXPECT_EQ(hp::read(), 4000);             // and cached for the others
    EXPECT_EQ(requests, 2);
    clock_->advance(0.1);
    EXPECT_EQ(hp::read_within(0.25), 4000);  // young enough
    EXPECT_EQ(requests, 2);
    agent.reset();
    EXPECT_EQ(hp::read_within(0.0), std::nullopt);
    clock_->advance(0.2);
    EXPECT_EQ(hp::read_within(0.0), std::nullopt);  // the failure stands for the cache's half second
    EXPECT_EQ(requests, 3);
    calibrate(30000, 35000);  // a disagreement without earned trust: nothing is believed, nothing asked
    const int before = requests;
    clock_->advance(0.6);
    EXPECT_EQ(hp::read_within(0.0), std::nullopt);
    EXPECT_EQ(requests, before);
}

TEST_F(MemoryHp, ARefusingGateOrTheSettingMeansNoRequest) {
    EXPECT_EQ(hp::read(), 30000);
    gate_open = false;
    clock_->advance(0.3);
    EXPECT_EQ(hp::read(), 30000);  // still cached
    clock_->advance(0.3);
    EXPECT_EQ(hp::read(), std::nullopt);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(reported.size(), 1u);
    gate_open = true;
    settings({{"memory_hp", "off"}});
    EXPECT_EQ(hp::read(), std::nullopt);
    EXPECT_EQ(requests, 1);
    settings({{"memory_hp", "yes"}});
    EXPECT_EQ(hp::read(), 30000);
    EXPECT_EQ(requests, 2);
}

TEST_F(MemoryHp, ResetForgetsTrustAndTheCache) {
    earn();
    const int before = requests;
    hp::reset();
    EXPECT_EQ(hp::why_untrusted(), "memory HP is not calibrated yet");
    EXPECT_EQ(hp::read(), 30000);
    EXPECT_EQ(requests, before + 1);
}

TEST_F(MemoryHp, TheSwitchTurnsEverythingOff) {
    hp::set_enabled(false);
    EXPECT_EQ(hp::why_untrusted(), "memory HP is switched off");
    EXPECT_FALSE(hp::trusted());
    EXPECT_EQ(hp::read(), std::nullopt);
    calibrate(30000, 30000);
    hp::set_enabled(true);
    EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace corvel::testing
