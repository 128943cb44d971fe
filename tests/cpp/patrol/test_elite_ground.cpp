// Registering the elite ground that leads a region's laps.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "patrol/elite_ground.h"
#include "patrol/state.h"
#include "patrol_print.h"

namespace corvel::patrol {
namespace {

using Rects = std::vector<TileRect>;

const Rects kGround = {{10, 20, 30, 40}, {50, 60, 5, 9}};

// Moves a registration's rotation on, the way leading a lap with its ground does.
void rotate(const std::string& region, long long to) {
    auto& s = internal::state();
    std::lock_guard g(s.elite_mu);
    s.elite_prefer.at(region).i = to;
}

TEST(EliteGround, RegistrationStoresTheGroundWithTheRotationAtZero) {
    EXPECT_EQ(register_elite_ground("eg-store", kGround), kGround);
    EXPECT_EQ(elite_preference("eg-store"), (ElitePreference{kGround, 0}));
    EXPECT_EQ(elite_preference("eg-never-registered"), std::nullopt);
}

TEST(EliteGround, ReRegistrationRestartsTheRotation) {
    register_elite_ground("eg-again", kGround);
    rotate("eg-again", 3);
    const Rects other = {{0, 1, 2, 3}};
    EXPECT_EQ(register_elite_ground("eg-again", other), other);
    EXPECT_EQ(elite_preference("eg-again"), (ElitePreference{other, 0}));
}

TEST(EliteGround, NoGroundLeavesAnEarlierRegistrationAlone) {
    register_elite_ground("eg-keep", kGround);
    rotate("eg-keep", 2);
    EXPECT_TRUE(register_elite_ground("eg-keep", {}).empty());
    EXPECT_EQ(elite_preference("eg-keep"), (ElitePreference{kGround, 2}));
    // The same through the zone lookup: a name no map data declares has no elite ground.
    EXPECT_TRUE(prefer_elite_ground("eg-keep").empty());
    EXPECT_EQ(elite_preference("eg-keep"), (ElitePreference{kGround, 2}));
    EXPECT_TRUE(prefer_elite_ground("eg-nothing-here").empty());
    EXPECT_EQ(elite_preference("eg-nothing-here"), std::nullopt);
}

TEST(EliteGround, TheKeyIsTheNameExactlyAsPassed) {
    register_elite_ground("Eg Case", kGround);
    for (const char* other : {"eg case", "EG CASE", " Eg Case", "Eg Case "}) {
        EXPECT_EQ(elite_preference(other), std::nullopt) << '"' << other << '"';
    }
    EXPECT_TRUE(elite_preference("Eg Case").has_value());
}

}  // namespace
}  // namespace corvel::patrol
