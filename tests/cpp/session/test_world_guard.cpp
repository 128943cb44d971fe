// The world-live guard: a refusal per flow at most once a minute, the folded count on the next line,
// a max age handed on only when given, and an answer that cannot be had counting as live.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "base/errors.h"
#include "base/text.h"
#include "navigation/hooks.h"
#include "navigation/position.h"
#include "session/session.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

class WorldGuard : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        // No position line, menu flow or menu pause left by an earlier test widens the age asked for.
        navigation::reset_position_state();
        shared_state::position().spoken_pos_time.store(0.0);
        shared_state::detail::forget_menu_flow_ended();
        shared_state::reset_run_state();
        // No position line was ever accepted here, so the newest game signal decides.
        seams_.install(navigation::game_signals_age_hook(), [this]() -> std::optional<double> {
            if (raises_) throw RuntimeError("no supervisor");
            return age_;
        });
    }
    std::vector<std::string> world_lines() {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.find("[world] ") != std::string::npos) out.push_back(l);
        return out;
    }
    Seams seams_;
    double age_ = 500.0;
    bool raises_ = false;
};

TEST_F(WorldGuard, EachFlowIsReportedOnceAMinuteWithTheFoldedCountAfter) {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(session::refuse_if_no_world("a restock trip"));
    EXPECT_TRUE(session::refuse_if_no_world("the bag scan"));
    auto lines = world_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("not running a restock trip: the game has reported nothing for a while, so this is a "
                            "login screen or a dead client, not a place to press keys. Recovery owns it."),
              std::string::npos);
    EXPECT_NE(lines[1].find("not running the bag scan:"), std::string::npos);
    clock_->advance(61.0);
    EXPECT_TRUE(session::refuse_if_no_world("a restock trip"));
    lines = world_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("+4 more"), std::string::npos) << lines[2];
}

TEST_F(WorldGuard, ALiveWorldOrAnUnanswerableQuestionRefusesNothing) {
    age_ = 10.0;
    EXPECT_FALSE(session::refuse_if_no_world("the shard count"));
    age_ = 500.0;
    raises_ = true;
    EXPECT_TRUE(session::world_is_live());
    EXPECT_FALSE(session::refuse_if_no_world("the shard count"));
    EXPECT_TRUE(world_lines().empty());
}

TEST_F(WorldGuard, AMaxAgeIsHandedOnOnlyWhenGiven) {
    age_ = 200.0;
    EXPECT_TRUE(session::world_is_live(300.0));
    EXPECT_FALSE(session::world_is_live()) << "the setting's 120 s applies";
}

}  // namespace
}  // namespace corvel::testing
