// The patrol module's state as a fresh process has it.
#include <gtest/gtest.h>

#include <memory>

#include "patrol/state.h"

namespace corvel::patrol {
namespace {

TEST(PatrolState, StartsEmptyAndIdle) {
    const auto s = std::make_unique<internal::State>();
    // A reader on the push thread loads the hazard list without a check: it is never null.
    const auto zones = s->hazard_zones.load();
    ASSERT_NE(zones, nullptr);
    EXPECT_TRUE(zones->empty());
    EXPECT_EQ(s->hazard_thread, nullptr);
    EXPECT_FALSE(s->hazard_running.load());
    EXPECT_EQ(s->hazard_clearance.load(), 0);
    EXPECT_EQ(s->hazard_region, std::nullopt);
    EXPECT_FALSE(s->hazard_escape.busy());
    EXPECT_FALSE(s->hazard_combat_suppressed.load());
    EXPECT_FALSE(s->hazard_scale_warned.load());
    EXPECT_TRUE(s->elite_prefer.empty());
    EXPECT_TRUE(s->elite_tally.empty());
    EXPECT_TRUE(s->hot_store.empty());
    EXPECT_TRUE(s->hot_dirty.empty());
    EXPECT_EQ(s->hunt_cur, std::nullopt);
    EXPECT_TRUE(s->hunt_ledger.empty());
    EXPECT_EQ(s->hunt_abandoned, 0);
    EXPECT_FALSE(static_cast<bool>(s->active_stop_when));
    EXPECT_EQ(s->relocate_requested, "");
}

}  // namespace
}  // namespace corvel::patrol
