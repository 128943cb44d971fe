#pragma once
// The shop quantity window: the game's one word "overweight" means a full bag in the field but a
// refused order at a shop counter, and the refusal comes late. Every typed shop quantity opens a
// window; an "overweight" heard while it is open is recorded as a refusal instead of a full bag.
//
//   const QuantityOrderToken order = actions::begin_quantity_order();
//   { actions::ShopQuantityDialog dialog; type_quantity("20"); }  // open now and for 20 s after
//   if (actions::order_was_refused(order)) ...                     // a refusal at or after the start
//
// The window's two times sit under one leaf lock held for a comparison or an assignment.
namespace corvel::actions {

inline constexpr double SHOP_QTY_GRACE = 20.0;

using QuantityOrderToken = double;  // the monotonic time at which one order began

QuantityOrderToken begin_quantity_order();
// True when a refusal was recorded at or after the token's time.
bool order_was_refused(QuantityOrderToken token);
// The full-bag handler: an "overweight" heard inside the window.
void note_quantity_refused();
// The window is open: now is strictly before its end.
bool in_shop_quantity();
// Sets the window's end to now + grace (also when that shortens it).
void arm_shop_quantity(double grace = SHOP_QTY_GRACE);

// Arms the window on entry and again on the way out, however the scope ends.
class ShopQuantityDialog {
public:
    explicit ShopQuantityDialog(double grace = SHOP_QTY_GRACE) : grace_(grace) { arm_shop_quantity(grace_); }
    ~ShopQuantityDialog() { arm_shop_quantity(grace_); }
    ShopQuantityDialog(const ShopQuantityDialog&) = delete;
    ShopQuantityDialog& operator=(const ShopQuantityDialog&) = delete;

private:
    double grace_;
};

namespace detail {
double shop_qty_until();
double shop_refused_at();
// Back at a fresh process: the window never armed and no refusal heard. For tests, whose manual
// clocks restart below times an earlier test may have left here.
void reset_shop_quantity();
}  // namespace detail

}  // namespace corvel::actions
