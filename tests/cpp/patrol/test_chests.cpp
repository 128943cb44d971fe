// The pending chest: the nearest one not banned, its tile validated, counts forgotten when a chest
// leaves the view.
#include "hunt_fixture.h"
#include "keyboard/keyboard.h"

namespace corvel::testing {
namespace {

class ChestTest : public HuntTest {
protected:
    static wire::ChestEntry chest(long long id, double tx, double ty) {
        return wire::ChestEntry{id, std::llround(100000 + (tx - 100) * 1000), std::llround(100000 + (ty - 100) * 1000),
                                "Old Chest", 3};
    }
    static void update(const std::vector<wire::ChestEntry>& chests, std::optional<TileRect> bounds = std::nullopt) {
        pt::update_nearest_chest(chests, 100000, 100000, 100, 100, 1000, clock::monotonic(), bounds);
    }
};

TEST_F(ChestTest, TheNearestChestNotBannedIsPending) {
    struct Case {
        std::vector<wire::ChestEntry> chests;
        std::optional<TileRect> bounds;
        std::optional<long long> id;
        std::optional<TilePos> tile;
    } cases[] = {
        {{chest(1, 110, 100), chest(2, 104, 103)}, std::nullopt, 2, TilePos{104, 103}},
        {{chest(1, 105, 100), chest(2, 100, 105)}, std::nullopt, 1, TilePos{105, 100}},  // a tie: the first
        {{chest(1, 102.5, 100)}, std::nullopt, 1, TilePos{102, 100}},
        // The nearest one is off the bounds: nothing pending, although the farther one would do.
        {{chest(2, 104, 103), chest(1, 90, 100)}, TileRect{0, 103, 0, 200}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        update(c.chests, c.bounds);
        EXPECT_EQ(pt::last_chest_id(), c.id);
        EXPECT_EQ(pt::last_chest_tile(), c.tile);
    }
}

TEST_F(ChestTest, WithNothingPendingOpeningDoesNothing) {
    int presses = 0;
    auto keys = keyboard::keypress_hook().install(
        [&](std::string_view, const std::optional<std::string>&, std::optional<double>, std::optional<double>) { ++presses; });
    pt::go_open_chest("Reed Marsh");
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(console_lines().empty()) << "nothing said";
}

}  // namespace
}  // namespace corvel::testing
