// Candidate scoring: the picker's score and the spin score, their pack credit, train fade, ratio
// formula and bonuses, and the clamp of a negative pack credit.
#include "hunt_fixture.h"

namespace corvel::testing {
namespace {

class ScoringTest : public HuntTest {
protected:
    // The target (its place far east), `neighbours` in its pack box and `close_outside` more, all
    // 5 tiles from the character as far as the train is concerned; the latter outside the box.
    std::vector<pt::HuntCandidate> pack(int neighbours, int close_outside, double target_d = 30.0,
                                        std::string target_name = "Bog Rat") {
        std::vector<pt::HuntCandidate> v{with_d(mob_at(60, 0, target_name), target_d)};
        for (int i = 0; i < neighbours; ++i) v.push_back(with_d(mob_at(60 + i, 5), 5.0));
        for (int i = 0; i < close_outside; ++i) v.push_back(with_d(mob_at(-30, i), 5.0));
        return v;
    }
};

TEST_F(ScoringTest, ThePickersScoreChargesTravelLessTheCappedPackCredit) {
    struct Case {
        int neighbours;
        const char* credit;
        double score;
    } cases[] = {
        {3, "2.0", 18.0},  // 30 - 6 * min(3, 2)
        {1, "2.0", 24.0},
        {0, "2.0", 30.0},
        {3, "-1.0", 30.0},  // a negative credit reads as none, never as a penalty
        {3, "0.5", 27.0},
    };
    for (const auto& c : cases) {
        config::set("hunt_cluster_credit", std::string(c.credit));
        const auto v = pack(c.neighbours, 0);
        const pt::PickerScore score(v, 1000, nullptr, {}, 60.0);
        EXPECT_DOUBLE_EQ(score(v[0]), c.score) << c.neighbours << " neighbours, credit " << c.credit;
    }
}

TEST_F(ScoringTest, TheSpinScoresDistanceFormulaFadesThePackWithTheTrain) {
    config::set("hunt_score_mode", std::string("distance"));
    struct Case {
        int close_outside;
        const char* cap;
        double score;
    } cases[] = {
        {1, "8", 21.0},   // train 4 (3 neighbours + 1): fade 0.5, credit 1.5
        {5, "8", 30.0},   // train 8: fade 0
        {9, "8", 30.0},   // beyond the cap: still no credit
        {5, "0", 18.0},   // no cap: no fade
        {5, "-2", 18.0},
    };
    for (const auto& c : cases) {
        config::set("hunt_train_cap", std::string(c.cap));
        const auto v = pack(3, c.close_outside);
        const pt::SpinScore score(v, 1000, nullptr);
        EXPECT_DOUBLE_EQ(score(v[0]), c.score) << c.close_outside << " cap " << c.cap;
    }
}

TEST_F(ScoringTest, TheRatioFormulaRanksBySecondsPerExpectedKill) {
    for (int i = 0; i < 5; ++i) pt::note_kill_time("Bog Rat", 5.0);
    struct Case {
        const char* mode;
        const char* speed;
        const char* time_aware;
        const char* credit;
        double score;
    } cases[] = {
        {"ratio", "4.4", "true", "2.0", 7.5},      // (44 / 4.4 + 5) / (1 + 1)
        {"  RATIO ", "4.4", "true", "2.0", 7.5},   // trimmed, any case
        {"ratio", "0", "true", "2.0", 7.5},        // speed 0 means 4.4
        {"ratio", "4.4", "false", "2.0", 5.0},     // no kill time
        {"ratio", "4.4", "true", "-1.0", 15.0},    // the divisor never drops below 1
        {"distance", "4.4", "true", "2.0", 38.0},  // 44 - 6 * 1
    };
    for (const auto& c : cases) {
        settings({{"hunt_score_mode", c.mode}, {"goposition_speed", c.speed}, {"hunt_score_time_aware", c.time_aware},
                  {"hunt_cluster_credit", c.credit}, {"hunt_train_cap", "0"}});
        const auto v = pack(1, 0, 44.0);
        const pt::SpinScore score(v, 1000, nullptr);
        EXPECT_DOUBLE_EQ(score(v[0]), c.score) << c.mode << " " << c.speed << " " << c.time_aware << " " << c.credit;
    }
}

TEST_F(ScoringTest, PriorityAndEliteBonusesAddUp) {
    config::set("hunt_priority_mobs", std::string(" RAT | | wisp"));
    EXPECT_EQ(pt::priority_list(), (std::vector<std::string>{"rat", "wisp"}));
    struct Case {
        const char* name;
        bool elite;
        double score;
    } cases[] = {
        {"Bog Rat", false, -30.0},       // "rat" inside the name
        {"Pirate Captain", false, -30.0}, // inside a longer word
        {"", false, 30.0},                // no name matches nothing
        {"Crow", true, -10.0},
        {"Marsh Wisp", true, -70.0},      // both: 100 off
    };
    for (const auto& c : cases) {
        auto v = pack(0, 0, 30.0, c.name);
        v[0].elite = c.elite;
        const pt::PickerScore picker(v, 1000, nullptr, pt::priority_list(), pt::priority_bonus());
        EXPECT_DOUBLE_EQ(picker(v[0]), c.score) << c.name;
        config::set("hunt_score_mode", std::string("distance"));
        const pt::SpinScore spin(v, 1000, nullptr);
        EXPECT_DOUBLE_EQ(spin(v[0]), c.score) << "spin, distance mode, no train: " << c.name;
        config::set("hunt_score_mode", std::string("ratio"));
    }
}

TEST_F(ScoringTest, ThePackBoxAndTheTrainAreInclusive) {
    const auto target = with_d(mob_at(60, 0), 30.0);
    const auto edge = with_d(mob_at(80, 19), 40.0), beyond = with_d(mob_at(80.1, 0), 40.0);
    EXPECT_EQ(pt::pack_count({target, edge, beyond}, target, 1000), 1);
    EXPECT_EQ(pt::pack_count({target, target}, target, 1000), 0) << "a record never counts itself";

    config::set("hunt_score_mode", std::string("distance"));
    config::set("hunt_train_cap", std::string("1"));
    const std::vector<pt::HuntCandidate> v{target, with_d(mob_at(61, 0), 10.0)};
    const pt::SpinScore score(v, 1000, nullptr);
    EXPECT_DOUBLE_EQ(score(v[0]), 30.0) << "a candidate at exactly 10 tiles fills the train of one";
}

TEST_F(ScoringTest, TiesGoToTheFirstInListOrder) {
    const std::vector<pt::HuntCandidate> v{with_d(mob_at(60, 0), 20.0), with_d(mob_at(-60, 0), 20.0)};
    const pt::PickerScore score(v, 1000, nullptr, {}, 60.0);
    EXPECT_EQ(pt::argmin(v, score), 0);
    EXPECT_EQ(pt::argmin(std::vector<pt::HuntCandidate>{}, score), -1);
}

TEST_F(ScoringTest, TheTrueDistanceIsTheWalkingCostOrTheStraightOne) {
    place(100, 100);
    nav::walls().append({103, 103, 95, 105});
    const std::vector<pt::HuntCandidate> v{mob_at(6, 0)};
    const auto walk = pt::walk_cost_fn(100, 100, 100000, 100000, 1000, v);
    ASSERT_TRUE(walk);
    EXPECT_EQ(pt::true_d(&*walk, v[0]), 18.0);
    EXPECT_EQ(pt::true_d(nullptr, v[0]), 6.0);
}

}  // namespace
}  // namespace corvel::testing
