// The pending chest: the nearest one not banned, its tile validated, counts forgotten when a chest
// leaves the view.
#include "hunt_fixture.h"
#include "keyboard/keyboard.h"
#include "navigation/goposition.h"
#include "navigation/walk_check.h"
#include "patrol/hazard_escape.h"
#include "patrol/spin_hook.h"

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

// An escape that ends while the character walks to a chest drops that walk as it drops a patrol leg,
// and no chest is opened from wherever the escape left the character.
TEST_F(ChestTest, AnEscapeOnTheWayToAChestCutsTheWalk) {
    update({chest(2, 104, 103)});
    ASSERT_TRUE(pt::last_chest_tile());
    std::optional<std::string> cut;
    auto walk = navigation::goposition_hook().install([&](int, int, std::optional<double>, double) {
        pt::set_hazard_bail(std::string(pt::ESCAPE_BAIL_TEXT));  // the escape ends mid-walk
        cut = navigation::run_walk_check();
        return !cut;
    });
    int presses = 0;
    auto keys = keyboard::keypress_hook().install(
        [&](std::string_view, const std::optional<std::string>&, std::optional<double>, std::optional<double>) { ++presses; });
    pt::go_open_chest("Reed Marsh");
    EXPECT_EQ(cut, std::optional<std::string>(pt::ESCAPE_BAIL_TEXT));
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(navigation::walk_check()) << "the chest walk's check is gone after it";
}

}  // namespace
}  // namespace corvel::testing
