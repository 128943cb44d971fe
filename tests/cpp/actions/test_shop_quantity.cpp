// The shop quantity window on a manual clock: when an "overweight" is an order refusal, and which
// orders a refusal counts against.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "actions/shop_quantity.h"
#include "base/clock.h"

namespace corvel::testing {

namespace ac = corvel::actions;

namespace {

class ShopWindowTest : public ::testing::Test {
protected:
    // The window and the refusals it records are process-wide and these tests move them far ahead
    // of the manual clocks other tests start at: leave them as a fresh process has them.
    void TearDown() override { ac::detail::reset_shop_quantity(); }
    clock::ScopedManualClock clock_;
};

struct LateCase {
    bool by_exception;
    double heard_after;
    bool refusal;
};

class ShopWindowAfterTheDialog : public ShopWindowTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(ShopWindowAfterTheDialog, StaysOpenForTheGraceAfterTheScopeEnds) {
    clock_->advance(100.0);  // well past any earlier arming
    try {
        ac::ShopQuantityDialog dialog;
        clock_->advance(7.0);  // typing and submitting
        if (GetParam().by_exception) throw std::runtime_error("the shop flow broke");
    } catch (const std::runtime_error&) {
    }
    clock_->advance(GetParam().heard_after);
    EXPECT_EQ(ac::in_shop_quantity(), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(Ends, ShopWindowAfterTheDialog,
                         ::testing::Values(LateCase{false, 19.0, true}, LateCase{false, 21.0, false},
                                           LateCase{true, 19.0, true}, LateCase{true, 21.0, false}));

TEST_F(ShopWindowTest, TheWindowClosesAtTheExactInstantOfItsEnd) {
    clock_->advance(100.0);
    ac::arm_shop_quantity(5.0);
    clock_->advance(4.999);
    EXPECT_TRUE(ac::in_shop_quantity());
    clock_->advance(0.001);
    EXPECT_FALSE(ac::in_shop_quantity());
}

TEST_F(ShopWindowTest, AShorterArmingInsideCutsTheWindowUntilTheScopesExit) {
    clock_->advance(100.0);
    {
        ac::ShopQuantityDialog dialog(60.0);
        ac::arm_shop_quantity(1.0);
        clock_->advance(2.0);
        EXPECT_FALSE(ac::in_shop_quantity());
    }
    clock_->advance(59.0);
    EXPECT_TRUE(ac::in_shop_quantity());
}

TEST_F(ShopWindowTest, ARefusalCountsForEveryOrderBegunAtOrBeforeIt) {
    // Refusal times only grow and outlive a test (and a repeat of this one in the same process):
    // start well beyond the last refusal any test noted.
    clock_->advance(std::max(1e8, ac::detail::shop_refused_at() - clock::monotonic() + 1e6));
    const ac::QuantityOrderToken before_any = ac::begin_quantity_order();
    EXPECT_FALSE(ac::order_was_refused(before_any));

    ac::note_quantity_refused();  // at exactly the token's time
    EXPECT_TRUE(ac::order_was_refused(before_any));

    clock_->advance(1.0);
    const ac::QuantityOrderToken first = ac::begin_quantity_order();
    clock_->advance(1.0);
    const ac::QuantityOrderToken second = ac::begin_quantity_order();
    EXPECT_FALSE(ac::order_was_refused(first)) << "a refusal before the order began is not its refusal";
    clock_->advance(3.0);
    ac::note_quantity_refused();  // late: charged to both orders
    EXPECT_TRUE(ac::order_was_refused(first));
    EXPECT_TRUE(ac::order_was_refused(second));
}

}  // namespace

}  // namespace corvel::testing
