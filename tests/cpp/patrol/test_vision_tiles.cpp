// Target-tile validation: rounding, bounds, avoided tiles, the ring order around a walled tile, the
// three-ring limit, and a wall test that cannot answer.
#include "patrol/vision_tiles.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class TileCheckTest : public VisionTest {
protected:
    // Walls everywhere around (50, 50) within radius r, except the given tiles.
    static void walled_except(int r, std::initializer_list<TilePos> open) {
        for (int x = 50 - r; x <= 50 + r; ++x)
            for (int y = 50 - r; y <= 50 + r; ++y) {
                bool keep = false;
                for (auto t : open) keep |= t == TilePos{x, y};
                if (!keep) nav::walls().append({x, x, y, y});
            }
    }
};

TEST_F(TileCheckTest, AWalkableTileIsReturnedRoundedHalfToEven) {
    EXPECT_EQ(pt::validate_target_tile(10.5, 20.5), (TilePos{10, 20}));
    EXPECT_EQ(pt::validate_target_tile(11.5, 21.5), (TilePos{12, 22}));
    EXPECT_EQ(pt::validate_target_tile(7, 8), (TilePos{7, 8}));
}

TEST_F(TileCheckTest, BoundsAreInclusiveAndOptional) {
    const TileRect b{0, 100, 0, 100};
    EXPECT_EQ(pt::validate_target_tile(101, 50, b), std::nullopt);
    EXPECT_EQ(pt::validate_target_tile(100, 100, b), (TilePos{100, 100}));
    EXPECT_EQ(pt::validate_target_tile(100.4, 0, b), (TilePos{100, 0})) << "the rounded tile is tested";
    EXPECT_EQ(pt::validate_target_tile(500, 500), (TilePos{500, 500}));
}

TEST_F(TileCheckTest, ATileRoutesAvoidIsRefusedEvenWhenWalkable) {
    shared_state::set_current_map("Reed Marsh");
    wall_recorder::declare_exit_region("Reed Marsh", 30, 30, 40, 41);
    EXPECT_EQ(pt::validate_target_tile(30, 41), std::nullopt);
    EXPECT_EQ(pt::validate_target_tile(31, 41), (TilePos{31, 41}));
}

TEST_F(TileCheckTest, TheRingsAreSearchedRowsFirstThenTheColumns) {
    struct Case {
        std::vector<TilePos> open;
        std::optional<TilePos> found;
    } cases[] = {
        {{{49, 50}}, TilePos{49, 50}},
        {{{49, 49}, {49, 50}}, TilePos{49, 49}},
        {{{51, 50}, {50, 51}}, TilePos{50, 51}},
        {{{49, 51}, {51, 49}}, TilePos{49, 51}},
        {{{53, 53}}, TilePos{53, 53}},
        {{{50, 47}, {47, 50}}, TilePos{50, 47}},
        {{{54, 50}}, std::nullopt},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        for (int x = 46; x <= 54; ++x)
            for (int y = 46; y <= 54; ++y) {
                bool keep = false;
                for (auto t : c.open) keep |= t == TilePos{x, y};
                if (!keep) nav::walls().append({x, x, y, y});
            }
        EXPECT_EQ(pt::validate_target_tile(50, 50), c.found) << c.open[0];
    }
}

TEST_F(TileCheckTest, ARingTileIsNotHeldToTheBounds) {
    walled_except(1, {{51, 50}});
    EXPECT_EQ(pt::validate_target_tile(50, 50, TileRect{0, 50, 0, 100}), (TilePos{51, 50}));
}

}  // namespace
}  // namespace corvel::testing
