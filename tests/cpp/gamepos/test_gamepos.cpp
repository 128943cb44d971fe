// Memory position: half-even tiles, the stillness test, agreement within 3 tiles, the 1.5 s grace
// before switching off, map changes, the cache and the context checks.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "gamepos/gamepos.h"
#include "shared_state/position.h"
#include "navigation/wall_files.h"

namespace corvel::testing {
namespace {

namespace gp = gamepos;
using agentlink::WorldPos;

class MemoryPos : public LoggerTest {
public:
    void SetUp() override {
        LoggerTest::SetUp();
        seams_.install(agentlink::rpc_playerpos_hook(), [this]() -> std::optional<WorldPos> {
            ++requests;
            if (!queued.empty()) {
                auto w = queued.front();
                queued.pop_front();
                return w;
            }
            return world;
        });
        seams_.install(agentlink::is_attached_hook(), [this] { return attached; });
        seams_.install(shared_state::current_map_hook(), [this] { return map; });
        seams_.install(clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        gp::reset();
    }
    void TearDown() override {
        seams_.restore_all();
        gp::reset();
        LoggerTest::TearDown();
    }
    void at(long long wx, long long wy) { world = WorldPos{wx, wy}; }
    // A spoken position, after the cache has run out.
    void said(long long x, long long y, const std::string& on = "Brightwater") {
        clock_->advance(0.1);
        gp::calibrate(x, y, on);
    }
    void confirm() {
        at(49000, 311000);
        said(49, 311);
        ASSERT_TRUE(gp::available());
    }
    int count_lines(const std::string& start) {
        int n = 0;
        for (const auto& l : console_lines()) n += l.rfind(start, 0) == 0;
        return n;
    }

    Seams seams_;
    std::optional<WorldPos> world = WorldPos{49000, 311000};
    std::deque<std::optional<WorldPos>> queued;
    bool attached = true;
    std::string map = "Brightwater";
    int requests = 0;
};

const std::string kAgree = "[gamepos]  memory position agrees with the game";
const std::string kDisagree = "[gamepos]  memory position disagrees with the game";

TEST_F(MemoryPos, TilesAreWorldUnitsOverAThousandRoundedHalfToEven) {
    confirm();
    struct Case {
        long long wx;
        std::optional<int> tile_x;
    };
    const Case cases[] = {{49000, 49}, {48500, 48}, {49500, 50}, {49499, 49}, {500, std::nullopt},
                          {501, 1},    {0, std::nullopt}};
    for (const Case& c : cases) {
        clock_->advance(0.1);
        at(c.wx, 311000);
        auto t = gp::read();
        if (c.tile_x) {
            ASSERT_TRUE(t) << c.wx;
            EXPECT_EQ(t->x, *c.tile_x) << c.wx;
            EXPECT_EQ(t->y, 311);
        } else {
            EXPECT_FALSE(t) << c.wx;
        }
    }
}

TEST_F(MemoryPos, AgreementIsWithinThreeTilesPerAxis) {
    struct Case {
        long long wx;
        bool agrees;
    };
    for (const Case c : {Case{52000, true}, Case{52001, false}, Case{46000, true}, Case{45999, false}}) {
        gp::reset();
        at(c.wx, 311000);
        said(49, 311);
        EXPECT_EQ(gp::available(), c.agrees) << c.wx;
    }
}

TEST_F(MemoryPos, TheAgreeLineNamesBothPositionsAndTheMap) {
    at(49400, 311600);
    said(49, 311);
    ASSERT_EQ(count_lines(kAgree), 1);
    ASSERT_FALSE(console_lines().empty());
    EXPECT_EQ(console_lines().back(),
              kAgree + " (mem 49,312 vs said 49,311) — reading position from memory on Brightwater");
    said(49, 311);  // already confirmed: no second line
    EXPECT_EQ(count_lines(kAgree), 1);
}

TEST_F(MemoryPos, APositionTakenWhileMovingIsNeverCompared) {
    queued = {WorldPos{49000, 311000}, WorldPos{49002, 311000}};
    said(49, 311);
    EXPECT_FALSE(gp::available());
    EXPECT_EQ(requests, 2);  // the second read is fresh, not the cache
    queued = {WorldPos{49000, 311000}, WorldPos{49001, 310999}};
    said(49, 311);
    EXPECT_TRUE(gp::available());
    queued = {WorldPos{60000, 311000}, std::nullopt};  // the second read fails: nothing changes
    said(49, 311);
    EXPECT_TRUE(gp::available());
    EXPECT_EQ(gp::detail::snapshot().diverged_since, std::nullopt);
}

TEST_F(MemoryPos, MissingOrNonPositiveSpokenCoordinatesDoNothing) {
    gp::calibrate(0, 311, "Brightwater");
    gp::calibrate(49, -1, "Brightwater");
    gp::calibrate(std::nullopt, 311, "Brightwater");
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(gp::available());
}

TEST_F(MemoryPos, DisagreementMustLastMoreThanTheGraceToSwitchOff) {
    confirm();
    console_.clear();
    at(60000, 311000);
    clock_->advance(0.1);
    gp::calibrate(49, 311, "Brightwater");  // the clock starts
    const double started = *gp::detail::snapshot().diverged_since;
    clock_->set(started + 1.5 - 0.05);      // the calibration's own pause brings it to exactly 1.5 s
    gp::calibrate(49, 311, "Brightwater");
    EXPECT_TRUE(gp::available());
    clock_->set(started + 1.6 - 0.05);
    gp::calibrate(49, 311, "Brightwater");
    EXPECT_FALSE(gp::available());
    EXPECT_EQ(console_lines(),
              std::vector<std::string>{kDisagree + " (mem 60,311 vs said 49,311) — going back to asking the game"});
    said(49, 311);  // already off: quiet
    EXPECT_EQ(count_lines(kDisagree), 1);
    at(49000, 311000);
    said(49, 311);  // an agreement clears the clock and confirms again
    EXPECT_TRUE(gp::available());
    EXPECT_EQ(gp::detail::snapshot().diverged_since, std::nullopt);
}

TEST_F(MemoryPos, AnAgreementInBetweenRestartsTheGrace) {
    confirm();
    at(60000, 311000);
    said(49, 311);
    clock_->advance(1.0);
    at(49000, 311000);
    said(49, 311);
    at(60000, 311000);
    said(49, 311);
    clock_->advance(1.0);
    said(49, 311);  // 1.1 s after the new start
    EXPECT_TRUE(gp::available());
}

TEST_F(MemoryPos, AReadIsForTheConfirmedMapAndAnotherMapStartsOver) {
    confirm();
    clock_->advance(0.1);
    EXPECT_FALSE(gp::read("Frostvale"));
    EXPECT_TRUE(gp::read());
    EXPECT_TRUE(gp::read("Brightwater"));
    said(49, 311, "Frostvale");  // off first, then confirmed at once by the same calibration
    EXPECT_TRUE(gp::available());
    EXPECT_EQ(gp::detail::snapshot().map, "Frostvale");
    EXPECT_EQ(count_lines(kAgree), 2);
    at(70000, 311000);
    said(49, 311, "Brightwater");  // another map that disagrees: off, the clock started
    EXPECT_FALSE(gp::available());
    EXPECT_TRUE(gp::detail::snapshot().diverged_since.has_value());
}

TEST_F(MemoryPos, ResetDistrustsUntilTheNextAgreement) {
    confirm();
    gp::reset();
    EXPECT_FALSE(gp::read());
    clock_->advance(1.0);  // the logger drops an exact repeat within 0.5 s
    said(49, 311);
    EXPECT_TRUE(gp::read());
    EXPECT_EQ(count_lines(kAgree), 2);
}

TEST_F(MemoryPos, TheWorldCacheServesFiftyMillisecondsAndKeepsNoFailure) {
    EXPECT_TRUE(gp::world());
    clock_->advance(0.03);
    EXPECT_TRUE(gp::world());
    EXPECT_EQ(requests, 1);
    clock_->advance(0.03);
    world.reset();
    EXPECT_FALSE(gp::world());
    clock_->advance(0.01);
    world = WorldPos{49000, 311000};
    EXPECT_TRUE(gp::world());
    EXPECT_EQ(requests, 3);
}

TEST_F(MemoryPos, WithoutAgentOrMapNothingIsRead) {
    confirm();
    const int before = requests;
    for (auto arrange : {+[](MemoryPos& t) { t.attached = false; }, +[](MemoryPos& t) { t.map = "  "; }}) {
        attached = true;
        map = "Brightwater";
        arrange(*this);
        clock_->advance(0.1);
        EXPECT_FALSE(gp::available());
        EXPECT_FALSE(gp::read());
        EXPECT_FALSE(gp::world());
        gp::calibrate(49, 311, "Brightwater");
    }
    EXPECT_EQ(requests, before);
}

TEST_F(MemoryPos, ANavigationResetDistrustsMemoryUntilTheGameConfirmsAgain) {
    confirm();
    navigation::reset_state();
    EXPECT_FALSE(gp::available());
    said(49, 311);
    EXPECT_TRUE(gp::available());
}

}  // namespace
}  // namespace corvel::testing
