// The middle of a map's spawn ground and how far it reaches from a tile.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "patrol/spawn_ground.h"
#include "patrol_print.h"

namespace corvel::patrol {
namespace {

using Zones = std::vector<SpawnZone>;

SpawnZone zone(double x1, double x2, double y1, double y2, const char* type = "normal") { return {type, x1, x2, y1, y2}; }

const Zones kOne = {zone(10, 19, 0, 9)};
const Zones kTwo = {zone(0, 9, 0, 9), zone(100, 109, 0, 29, "elite")};

TEST(SpawnCentre, AreaWeightedMiddleRoundedHalfToEven) {
    struct Case {
        const char* name;
        Zones zones;
        std::optional<TilePos> centre;
    };
    const std::vector<Case> cases = {
        {"one zone: (14.5, 4.5) goes to the even (14, 4)", kOne, TilePos{14, 4}},
        {"weights 100 and 300: (79.5, 12.0) goes to (80, 12)", kTwo, TilePos{80, 12}},
        // x2 below x1: the area comes out -9 and weighs 1, as much as the one-tile zone: (2.5, 5) -> (2, 5).
        {"an inverted zone weighs 1", {zone(0, 0, 0, 0), zone(10, 0, 10, 10)}, TilePos{2, 5}},
        {"boss zones are not spawn ground", {zone(0, 9, 0, 9), zone(500, 600, 500, 600, "boss")}, TilePos{4, 4}},
        {"a zone with no type counts", {zone(20, 20, 30, 30, "")}, TilePos{20, 30}},
        {"only boss zones: none", {zone(0, 9, 0, 9, "boss")}, std::nullopt},
        {"no zones: none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spawn_centre(c.zones), c.centre) << c.name;
    }
}

TEST(SpawnReach, ChebyshevDistanceToTheFarthestCorner) {
    struct Case {
        const char* name;
        Zones zones;
        std::optional<TilePos> frm;
        std::optional<double> reach;
    };
    const std::vector<Case> cases = {
        {"from the centre of the one zone", kOne, TilePos{14, 4}, 5.0},
        {"from the origin", kOne, TilePos{0, 0}, 19.0},
        {"inside every zone is still the farthest corner", {zone(0, 10, 0, 10), zone(2, 4, 2, 4)}, TilePos{3, 3}, 7.0},
        {"a single-tile zone on the tile itself", {zone(6, 6, 8, 8)}, TilePos{6, 8}, 0.0},
        {"over every zone", kTwo, TilePos{0, 0}, 109.0},
        {"boss zones are left out", {zone(0, 9, 0, 9), zone(500, 600, 500, 600, "boss")}, TilePos{0, 0}, 9.0},
        {"no tile: none", kOne, std::nullopt, std::nullopt},
        {"no spawn ground: none", {zone(0, 9, 0, 9, "boss")}, TilePos{0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spawn_reach(c.zones, c.frm), c.reach) << c.name;
    }
}

TEST(SpawnGround, AZoneWithoutABoundRaises) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (const Zones& zones : std::vector<Zones>{{zone(0, 9, 0, none)}, {zone(0, 9, 0, 9), zone(none, 9, 0, 9, "elite")},
                                                 {zone(0, std::numeric_limits<double>::infinity(), 0, 9)}}) {
        EXPECT_THROW(spawn_centre(zones), ValueError);
        EXPECT_THROW(spawn_reach(zones, TilePos{0, 0}), ValueError);
    }
    // Nothing to measure is not a fault: a boss zone's bounds are never read, nor are any without a tile.
    const Zones boss_only = {zone(none, 9, 0, 9, "boss")};
    EXPECT_EQ(spawn_centre(boss_only), std::nullopt);
    EXPECT_EQ(spawn_reach({zone(0, none, 0, 9)}, std::nullopt), std::nullopt);
}

TEST(SpawnGround, AMapWithoutDeclaredZonesHasNoGround) {
    EXPECT_EQ(spawn_centre("no map by this name"), std::nullopt);
    EXPECT_EQ(spawn_reach("no map by this name", TilePos{0, 0}), std::nullopt);
}

}  // namespace
}  // namespace corvel::patrol
