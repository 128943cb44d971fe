// The elite pay test on tallied kills and declared areas, and the lead points of the rotation.
#include "heat_fixture.h"

#include "patrol/elite_ground.h"

namespace corvel::testing {
namespace {

using Points = std::vector<TilePos>;
using Lines = std::vector<std::string>;

// Kills noted on the elite rectangle 0..9 x 0..9 and well away from it.
void kills(long long on_elite, long long elsewhere, const std::string& region = "Reed Marsh") {
    for (long long i = 0; i < on_elite; ++i) pt::note_kill(5, 5, region);
    for (long long i = 0; i < elsewhere; ++i) pt::note_kill(110, 5, region);
}

constexpr const char* kLine =
    "Reed Marsh's elite ground is 10% of the spawn area but only 3% of 100 recorded kills \u2014 not leading laps "
    "with it any more; the monsters there are no better than the rest";

TEST_F(HeatTest, ThePayTestWeighsTheEliteKillShareAgainstTheGroundShare) {
    const Zone elite{"elite", 0, 9, 0, 9};  // 100 tiles
    const Zone boss{"boss", 200, 299, 200, 299};
    struct Case {
        const char* name;
        std::vector<Zone> zones;
        long long on_elite, elsewhere;
        double min_expected;
        long long min_kills;
        bool pays;
    } cases[] = {
        {"10% of the ground, 3% of 100 kills", {elite, {"normal", 100, 129, 0, 29}, boss}, 3, 97, 8.0, 40, false},
        {"an eighth of the ground, exactly half its share (both bounds inclusive)",
         {elite, {"normal", 100, 134, 0, 19}}, 4, 60, 8.0, 40, true},
        {"39 kills are too few to judge", {elite, {"normal", 100, 109, 0, 9}}, 0, 39, 8.0, 40, true},
        {"exactly 40 are judged", {elite, {"normal", 100, 109, 0, 9}}, 0, 40, 8.0, 40, false},
        {"60 kills on 10% expect 6 < 8 there", {elite, {"normal", 100, 129, 0, 29}}, 0, 60, 8.0, 40, true},
        {"a smaller evidence floor judges them", {elite, {"normal", 100, 129, 0, 29}}, 0, 60, 6.0, 40, false},
        {"a higher kill floor waits longer", {elite, {"normal", 100, 129, 0, 29}, boss}, 3, 97, 8.0, 101, true},
        {"zones without a type count as spawn area", {elite, {"", 100, 129, 0, 29}}, 3, 97, 8.0, 40, false},
        {"a spawn area of zero or less", {elite, {"normal", 100, -2000, 0, 9}}, 0, 100, 8.0, 40, true},
        {"no kill tallied yet", {elite, {"normal", 100, 129, 0, 29}}, 0, 0, 8.0, 40, true},
        {"no exclusive elite ground", {{"elite", 0, 9, 0, 9}, {"normal", 5, 20, 5, 20}}, 0, 100, 8.0, 40, false},
        {"no zones at all", {}, 0, 100, 8.0, 40, false},
    };
    for (const auto& c : cases) {
        pt::detail::reset_heat_for_tests();
        pt::detail::reset_spawn_zones_for_tests();
        zones(c.zones);
        kills(c.on_elite, c.elsewhere);
        EXPECT_EQ(pt::elite_ground_earns_it("Reed Marsh", c.min_expected, c.min_kills), c.pays) << c.name;
    }
}

TEST_F(HeatTest, GroundThatDoesNotPayIsReportedOnceInHalfAnHour) {
    zones({{"elite", 0, 9, 0, 9}, {"normal", 100, 129, 0, 29}, {"boss", 200, 299, 200, 299}});
    kills(3, 97);
    EXPECT_FALSE(pt::elite_ground_earns_it("Reed Marsh"));
    clock_->advance(1799.0);
    EXPECT_FALSE(pt::elite_ground_earns_it("Reed Marsh"));
    EXPECT_EQ(patrol_lines(), (Lines{kLine}));
    clock_->advance(2.0);
    EXPECT_FALSE(pt::elite_ground_earns_it("Reed Marsh"));
    const Lines lines = patrol_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind(kLine, 0), 0u) << "the next line, with the logger's count of the folded one";
}

TEST_F(HeatTest, PercentagesPrintWithNoDecimalsHalvesToEven) {
    // 100 of 800 tiles: the ground is 12.5% and prints as 12; 2 of 100 kills print as 2.
    zones({{"elite", 0, 9, 0, 9}, {"normal", 100, 134, 0, 19}});
    kills(2, 98);
    EXPECT_FALSE(pt::elite_ground_earns_it("Reed Marsh"));
    ASSERT_EQ(patrol_lines().size(), 1u);
    EXPECT_EQ(patrol_lines()[0].rfind("Reed Marsh's elite ground is 12% of the spawn area but only 2% of 100 ", 0), 0u)
        << patrol_lines()[0];
}

TEST_F(HeatTest, LeadPointsRotateThroughTheRectanglesAtTheirQuarters) {
    zones({{"elite", 0, 9, 0, 9}, {"normal", 100, 129, 0, 29}});
    const std::vector<TileRect> rects = {{10, 30, 40, 61}, {7, 7, 8, 8}, {-10, -5, -3, 0}};
    pt::register_elite_ground("Reed Marsh", rects);
    const Points first = {{15, 45}, {15, 55}, {25, 45}, {25, 55}};  // 45.25 and 55.75 truncated
    const Points one_tile = {{7, 8}, {7, 8}, {7, 8}, {7, 8}};
    const Points negative = {{-8, -2}, {-8, 0}, {-6, -2}, {-6, 0}};  // toward zero
    for (const Points& want : {first, one_tile, negative, first, one_tile})
        EXPECT_EQ(pt::elite_lead_points("Reed Marsh"), want);
    pt::register_elite_ground("Reed Marsh", rects);
    EXPECT_EQ(pt::elite_lead_points("Reed Marsh"), first) << "a new registration starts again at rectangle 0";
}

TEST_F(HeatTest, NoLeadWithoutARegistrationOrWhileTheGroundDoesNotPay) {
    zones({{"elite", 0, 9, 0, 9}, {"normal", 100, 129, 0, 29}});
    EXPECT_TRUE(pt::elite_lead_points("Reed Marsh").empty()) << "not registered";

    pt::register_elite_ground("Reed Marsh", {{0, 9, 0, 9}, {0, 4, 0, 4}});
    kills(3, 97);
    EXPECT_TRUE(pt::elite_lead_points("Reed Marsh").empty());
    EXPECT_EQ(pt::elite_preference("Reed Marsh")->i, 0) << "a failed test leaves the rotation";

    kills(10, 0);  // 13 of 110: the ground pays again
    EXPECT_EQ(pt::elite_lead_points("Reed Marsh"), (Points{{2, 2}, {2, 6}, {6, 2}, {6, 6}}));
    EXPECT_EQ(pt::elite_preference("Reed Marsh")->i, 1);
}

TEST_F(HeatTest, ARegisteredRegionWithoutExclusiveGroundNeverLeads) {
    zones({{"elite", 0, 9, 0, 9}, {"small", 0, 3, 0, 3}});
    pt::register_elite_ground("Reed Marsh", {{0, 9, 0, 9}});
    EXPECT_FALSE(pt::elite_ground_earns_it("Reed Marsh"));
    EXPECT_TRUE(pt::elite_lead_points("Reed Marsh").empty());
}

}  // namespace
}  // namespace corvel::testing
