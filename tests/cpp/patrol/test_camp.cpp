// Camp mode over one farm_patrol call's state: entry, the rate and disconnection rules of a held
// camp, the bail and the retry pauses, with a manual clock and scripted spawn clock and kill count.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "base/errors.h"
#include "memsafe/memsafe.h"
#include "patrol/camp.h"
#include "patrol/camp_hooks.h"
#include "patrol/camp_internal.h"
#include "patrol/neighbours.h"
#include "patrol/patrol_call.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

namespace pt = corvel::patrol;

class CampTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        seams_.install(pt::best_camp_hook(),
                       [this](const std::string& region, long long window, const std::vector<std::string>& exclude) {
                           asked.push_back({region, window, exclude});
                           return site;
                       });
        seams_.install(pt::neighbours::stats_kills_hook(), [this] { return kills; });
        // The danger test finds no snapshot: no read here, which would leave the agent link running
        // for the next test.
        seams_.install(memsafe::safe_to_read_hook(), [](std::string_view) { return false; });
        call.args.region = "Wolf Valley";
        call.bx0 = 10, call.bx1 = 300, call.by0 = 20, call.by1 = 400;
    }
    void TearDown() override {
        shared_state::game_disconnected.clear();
        seams_.restore_all();
        LoggerTest::TearDown();
    }

    // Holds a camp on the tile (100, 200) that began now with `k0` kills counted.
    void camp_on_tile(long long k0 = 0) {
        call.args.camp = TilePos{100, 200};
        kills = k0;
        ASSERT_TRUE(pt::camp_enter(call));
    }
    TileRect box() const { return {call.bx0, call.bx1, call.by0, call.by1}; }
    int lines_with(const std::string& part) {
        int n = 0;
        for (const auto& l : console_lines()) n += l.find(part) != std::string::npos;
        return n;
    }

    struct Ask {
        std::string region;
        long long window;
        std::vector<std::string> exclude;
    };
    Seams seams_;
    pt::PatrolCall call;
    std::optional<pt::CampSite> site;
    std::optional<long long> kills;
    std::vector<Ask> asked;
};

TEST_F(CampTest, DangerNamesSplitAtBarsTrimmedAndLowered) {
    struct Case {
        std::optional<std::string> setting;
        std::vector<std::string> names;
    } cases[] = {
        {std::nullopt, {"vampire elder"}},
        {"", {"vampire elder"}},  // an empty value gives the default
        {" Bone Lord |  Night HAG ", {"bone lord", "night hag"}},
        {" | |  |", {}},
    };
    for (const auto& c : cases) {
        if (c.setting) config::set("camp_danger_names", *c.setting);
        EXPECT_EQ(pt::camp_danger_names(), c.names) << c.setting.value_or("<absent>");
    }
    config::set("camp_danger_names", std::string(" a |b"));
    EXPECT_EQ(pt::camp_detail::cfg_list("camp_danger_names", "x"), (std::vector<std::string>{" a ", "b"}))
        << "the list itself keeps each piece untrimmed";
}

TEST_F(CampTest, DangerCountsNamedMonstersWithinTheRadius) {
    std::vector<std::string> names = {"vampire elder"};
    struct Case {
        const char* name;
        double d;
        bool counts;
    } cases[] = {
        {"Vampire Elder", 15.0, true},         // on the radius
        {"Vampire Elder", 15.01, false},
        {"Ancient VAMPIRE ELDER Lord", 3.0, true},  // inside a longer name, any case
        {"Vampire", 3.0, false},
        {"", 1.0, false},
    };
    for (const auto& c : cases) {
        wire::MobEntry m{.id = 1, .name = c.name};
        pt::HuntCandidate cand{.mob = &m, .d = c.d};
        EXPECT_EQ(pt::camp_detail::count_danger(std::span(&cand, 1), names, 15.0), c.counts ? 1 : 0)
            << c.name << " at " << c.d;
    }
    wire::MobEntry a{.id = 1, .name = "Vampire Elder"}, b{.id = 2, .name = "vampire elder"};
    std::vector<pt::HuntCandidate> two = {{.mob = &a, .d = 2.0}, {.mob = &b, .d = 15.0}};
    EXPECT_EQ(pt::camp_detail::count_danger(two, names, 15.0), 2);
    EXPECT_EQ(pt::camp_detail::count_danger(two, {}, 15.0), 0) << "no danger names: nothing is dangerous";
}

TEST_F(CampTest, RatesPrintRoundedHalfToEven) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{12.5, "12"}, {13.5, "14"}, {299.6, "300"}, {0.0, "0"}, {1234.49, "1234"}};
    for (const auto& c : cases) EXPECT_EQ(pt::camp_detail::no_decimals(c.v), c.text) << c.v;
}

TEST_F(CampTest, AutoAsksTheSpawnClockWithoutTheRareSpawns) {
    call.args.camp = std::string("auto");
    site = pt::CampSite{50, 60, 300.0, 4};
    EXPECT_TRUE(pt::camp_enter(call));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].region, "Wolf Valley");
    EXPECT_EQ(asked[0].window, 30);
    EXPECT_EQ(asked[0].exclude, (std::vector<std::string>{"totem", "dracula", "wukong"}));
    EXPECT_EQ(lines_with("[patrol]  CAMP MODE: parking on the spawn cluster at (50,60) — 4 slots regenerating ~300/h "
                         "inside a 50x50 box"),
              1);
}

TEST_F(CampTest, AutoCampsOnlyOnAClusterThatRegeneratesEnough) {
    struct Case {
        std::optional<pt::CampSite> site;
        bool camps;
        const char* line;  // nullptr: no line
    } cases[] = {
        {pt::CampSite{50, 60, 300.0, 4}, true, nullptr},  // the minimum itself passes
        {pt::CampSite{50, 60, 299.9, 4}, false, "[patrol]  camp mode: best cluster only regenerates 300/h — staying on the sweep"},
        {pt::CampSite{50, 60, 12.5, 1}, false, "[patrol]  camp mode: best cluster only regenerates 12/h — staying on the sweep"},
        {std::nullopt, false, nullptr},
    };
    for (const auto& c : cases) {
        pt::PatrolCall fresh;
        fresh.args.camp = std::string("auto");
        fresh.bx0 = 1, fresh.bx1 = 2, fresh.by0 = 3, fresh.by1 = 4;
        site = c.site;
        console_.clear();
        EXPECT_EQ(pt::camp_enter(fresh), c.camps);
        EXPECT_EQ(fresh.camp.active, c.camps);
        if (!c.camps) {
            EXPECT_EQ((TileRect{fresh.bx0, fresh.bx1, fresh.by0, fresh.by1}), (TileRect{1, 2, 3, 4}));
        }
        if (c.line) {
            EXPECT_EQ(lines_with(c.line), 1);
        } else if (!c.camps) {
            EXPECT_TRUE(console_lines().empty()) << "no site: nothing is logged";
        }
    }
}

TEST_F(CampTest, ATileAlwaysCampsOnAnUnclippedBox) {
    call.args.camp = TilePos{10, 200};
    kills = 7;
    ASSERT_TRUE(pt::camp_enter(call));
    EXPECT_TRUE(asked.empty()) << "a tile needs no spawn clock";
    EXPECT_EQ(box(), (TileRect{-15, 35, 175, 225})) << "the box reaches past the map's edge";
    EXPECT_EQ(call.camp.box, box());
    EXPECT_EQ(call.camp.saved, (TileRect{10, 300, 20, 400}));
    EXPECT_EQ(call.camp.since, clock::monotonic());
    EXPECT_EQ(call.camp.kills0, 7);
    EXPECT_EQ(lines_with("CAMP MODE: parking on the spawn cluster at (10,200) — 0 slots regenerating ~0/h inside a 50x50 box"), 1);
    EXPECT_EQ(speech_->spoken(), (std::vector<std::string>{"Camping the richest spawn cluster."}));

    pt::PatrolCall other;
    other.args.camp = TilePos{0, 0};
    kills = std::nullopt;
    config::set("camp_half", std::string("3"));
    ASSERT_TRUE(pt::camp_enter(other));
    EXPECT_EQ(other.camp.kills0, 0) << "an unreadable kill count counts as 0";
    EXPECT_EQ((TileRect{other.bx0, other.bx1, other.by0, other.by1}), (TileRect{-3, 3, -3, 3}));
}

TEST_F(CampTest, AnyOtherCampWordOrKindFailsTheEntry) {
    for (const pt::CampArg& arg : {pt::CampArg{std::string("nearby")}, pt::CampArg{pt::OtherCamp{"3.5"}}}) {
        call.args.camp = arg;
        EXPECT_THROW(pt::camp_enter(call), TypeError);
        EXPECT_THROW(pt::camp_tick(call), TypeError) << "the step does not catch a failing entry either";
    }
    try {
        pt::camp_enter(call);
    } catch (const TypeError& e) {
        EXPECT_NE(std::string(e.what()).find("not 3.5"), std::string::npos) << e.what();
    }
}

TEST_F(CampTest, NoCampArgumentMakesTheStepDoNothing) {
    pt::camp_tick(call);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(call.camp.active);
    EXPECT_EQ(call.camp.retry_at, 0.0);
}

TEST_F(CampTest, AFailedStepAttemptWaitsFiveMinutes) {
    call.args.camp = std::string("auto");
    EXPECT_FALSE(pt::camp_enter(call));  // the set-up's attempt sets no pause
    pt::camp_tick(call);
    EXPECT_EQ(asked.size(), 2u) << "the first step tries again at once";
    const double t0 = clock::monotonic();
    EXPECT_EQ(call.camp.retry_at, t0 + 300.0);
    struct Step {
        double at;
        size_t asks;
    } steps[] = {{299.0, 2}, {300.0, 2}, {300.5, 3}, {600.0, 3}, {601.0, 4}};
    for (const auto& s : steps) {
        clock_->advance(t0 + s.at - clock::monotonic());
        pt::camp_tick(call);
        EXPECT_EQ(asked.size(), s.asks) << "at +" << s.at;
    }
}

TEST_F(CampTest, TheRateIsJudgedOnlyAfterMoreThanFiveMinutes) {
    camp_on_tile(10);
    clock_->advance(300.0);
    pt::camp_tick(call);
    EXPECT_TRUE(call.camp.active) << "a camp exactly 300.0 s old keeps its chance";
    clock_->advance(0.5);
    console_.clear();
    pt::camp_tick(call);
    EXPECT_FALSE(call.camp.active);
    EXPECT_EQ(box(), (TileRect{10, 300, 20, 400})) << "the box from before the camp comes back";
    EXPECT_EQ(call.camp.box, std::nullopt);
    EXPECT_EQ(call.camp.retry_at, clock::monotonic() + 600.0);
    EXPECT_EQ(lines_with("[patrol]  camp mode BAILED (camp's own rate 0/h under the floor (0 kills since parking)) — "
                         "resuming the full sweep; retrying the camp in a while"),
              1);
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "Leaving the camp for now.");
}

TEST_F(CampTest, TheRateCountsKillsSinceParkingOverTheWholeAge) {
    struct Case {
        long long kills_since;
        double age;
        const char* min_rate;
        bool stays;
        const char* reason;
    } cases[] = {
        {20, 360.0, "200", true, nullptr},             // 200/h exactly: not under the floor
        {19, 360.0, "200", false, "camp's own rate 190/h under the floor (19 kills since parking)"},
        {0, 3600.0, "0", true, nullptr},               // the rate test is off
        {0, 3600.0, "-5", true, nullptr},
        {25, 400.0, "300", false, "camp's own rate 225/h under the floor (25 kills since parking)"},
    };
    for (const auto& c : cases) {
        pt::PatrolCall one;
        one.args.camp = TilePos{100, 200};
        kills = 1000;
        config::set("camp_min_rate", std::string(c.min_rate));
        ASSERT_TRUE(pt::camp_enter(one));
        clock_->advance(c.age);
        kills = 1000 + c.kills_since;
        console_.clear();
        pt::camp_tick(one);
        EXPECT_EQ(one.camp.active, c.stays) << c.kills_since << " kills in " << c.age << " s";
        if (c.reason) {
            EXPECT_EQ(lines_with(std::string("camp mode BAILED (") + c.reason + ")"), 1) << c.reason;
        }
    }
}

TEST_F(CampTest, AnUnreadableKillCountKeepsTheCamp) {
    camp_on_tile(5);
    clock_->advance(900.0);
    kills = std::nullopt;
    pt::camp_tick(call);
    EXPECT_TRUE(call.camp.active);
}

TEST_F(CampTest, WhileDisconnectedTheAgeIsHeldAtAMinute) {
    camp_on_tile(0);
    const double t0 = clock::monotonic();
    shared_state::game_disconnected.set();
    clock_->advance(1000.0);
    pt::camp_tick(call);
    EXPECT_TRUE(call.camp.active) << "no rate is judged while the game is away";
    EXPECT_EQ(call.camp.since, t0 + 1000.0 - 60.0);
    clock_->advance(10.0);
    pt::camp_tick(call);
    EXPECT_EQ(call.camp.since, t0 + 1010.0 - 60.0) << "the age never passes 60 s while disconnected";
    shared_state::game_disconnected.clear();

    kills = 3;  // made before and after the outage: all count
    clock_->advance(240.0);  // age 300.0
    pt::camp_tick(call);
    EXPECT_TRUE(call.camp.active) << "after the reconnection the rate waits for the age to pass 300 s again";
    clock_->advance(1.0);
    config::set("camp_min_rate", std::string("40"));  // 3 kills in 301 s: about 36/h
    pt::camp_tick(call);
    EXPECT_FALSE(call.camp.active);
    EXPECT_EQ(lines_with("camp's own rate 36/h under the floor (3 kills since parking)"), 1);
}

TEST_F(CampTest, AfterABailNoCampIsTriedForTheRetryMinutes) {
    call.args.camp = std::string("auto");
    site = pt::CampSite{50, 60, 900.0, 6};
    ASSERT_TRUE(pt::camp_enter(call));
    config::set("camp_retry_min", std::string("2"));
    pt::camp_bail(call, "2 dangerous mobs inside the camp");
    EXPECT_EQ(lines_with("camp mode BAILED (2 dangerous mobs inside the camp) — resuming the full sweep"), 1);
    const double bailed = clock::monotonic();
    for (double at : {1.0, 60.0, 119.9, 120.0}) {
        clock_->advance(bailed + at - clock::monotonic());
        pt::camp_tick(call);
        EXPECT_EQ(asked.size(), 1u) << "at +" << at;
    }
    clock_->advance(0.5);
    pt::camp_tick(call);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(call.camp.active);
    EXPECT_EQ(call.camp.saved, (TileRect{10, 300, 20, 400})) << "a new camp saves the box afresh";
}

}  // namespace
}  // namespace corvel::testing
