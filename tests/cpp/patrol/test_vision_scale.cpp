// World units per tile without the agent-read position: the setting before any sample, the
// calibration from consecutive passes (band, smoothing, clamp on read), and the projection rule.
#include "patrol/vision_frame.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class ScaleTest : public VisionTest {};

TEST_F(ScaleTest, BeforeAnySampleTheSettingIsTheScaleUnclamped) {
    struct Case {
        const char* setting;
        double scale;
    } cases[] = {{"1200", 1200.0}, {"500", 500.0}, {"wide", 1000.0}};
    for (const auto& c : cases) {
        config::set("hunt_world_scale", std::string(c.setting));
        EXPECT_EQ(pt::hunt_scale_est(), c.scale) << c.setting;
    }
}

TEST_F(ScaleTest, PassesCalibrateFromMovementOfAtLeastFourTilesInsideTheOpenBand) {
    struct Pass {
        double wx, wy, tx, ty;
        std::optional<double> stored;  // the calibration after the pass
    };
    struct Case {
        const char* what;
        std::vector<Pass> passes;
    } cases[] = {
        {"the first pass only stores its sample", {{100000, 100000, 100, 100, std::nullopt}}},
        {"3 tiles in x, 5 in y: the y estimate alone",
         {{100000, 100000, 100, 100, std::nullopt}, {103000, 106000, 103, 105, 1200.0}}},
        {"900 and 1100 average, then 2000 is smoothed in",
         {{100000, 100000, 100, 100, std::nullopt}, {103600, 104400, 104, 104, 1000.0}, {111600, 104400, 108, 104, 1300.0}}},
        {"exactly 200 and exactly 20000 are dropped",
         {{100000, 100000, 100, 100, std::nullopt}, {100800, 180000, 104, 104, std::nullopt}}},
        {"a pass without a tile neither estimates nor replaces the sample",
         {{100000, 100000, 100, 100, std::nullopt}, {500000, 500000, 0, 120, std::nullopt}, {104000, 100000, 104, 100, 1000.0}}},
    };
    for (const auto& c : cases) {
        pt::reset_scale_calibration();
        for (const auto& p : c.passes) {
            pt::hunt_scale_now(p.wx, p.wy, p.tx, p.ty);
            const auto got = pt::calibrated_scale();
            ASSERT_EQ(got.has_value(), p.stored.has_value()) << c.what;
            if (got) {
                EXPECT_NEAR(*got, *p.stored, 1e-9) << c.what;
            }
        }
    }
}

TEST_F(ScaleTest, TheCalibratedValueIsClampedWhenReadAndKeptAsItIs) {
    pt::hunt_scale_now(100000, 100000, 100, 100);
    EXPECT_EQ(pt::hunt_scale_now(102600, 100000, 104, 100), 700.0);
    EXPECT_EQ(pt::calibrated_scale(), 650.0);
    pt::reset_scale_calibration();
    pt::hunt_scale_now(100000, 100000, 100, 100);
    EXPECT_EQ(pt::hunt_scale_now(106000, 100000, 104, 100), 1400.0);
    EXPECT_EQ(pt::calibrated_scale(), 1500.0);
}

TEST(WorldToTile, OffsetsProjectFromTheCharactersTileAndRoundHalfToEven) {
    const pt::Frame f{200, 150, 50000, 60000};
    EXPECT_EQ(f.tile_x(52500, 1000), 202.5);
    EXPECT_EQ(f.tile_y(58500, 1000), 148.5);
    EXPECT_EQ(pt::whole_tile(202.5), 202);
    EXPECT_EQ(pt::whole_tile(148.5), 148);
    EXPECT_EQ(pt::whole_tile(3.5), 4);
}

}  // namespace
}  // namespace corvel::testing
