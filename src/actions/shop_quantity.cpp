#include "actions/shop_quantity.h"

#include <mutex>

#include "base/clock.h"
#include "base/state_resets.h"

namespace corvel::actions {

namespace {

struct Window {
    std::mutex m;  // leaf: `_shop_qty_lock`
    double until = 0.0;
    double refused_at = 0.0;
};

Window& window() {
    static Window& w = *new Window;
    return w;
}

}  // namespace

QuantityOrderToken begin_quantity_order() { return clock::monotonic(); }

bool order_was_refused(QuantityOrderToken token) {
    std::lock_guard g(window().m);
    return window().refused_at >= token;
}

void note_quantity_refused() {
    const double now = clock::monotonic();
    std::lock_guard g(window().m);
    window().refused_at = now;
}

bool in_shop_quantity() {
    const double now = clock::monotonic();
    std::lock_guard g(window().m);
    return now < window().until;
}

void arm_shop_quantity(double grace) {
    const double now = clock::monotonic();
    std::lock_guard g(window().m);
    window().until = now + grace;
}

namespace detail {
double shop_qty_until() {
    std::lock_guard g(window().m);
    return window().until;
}
double shop_refused_at() {
    std::lock_guard g(window().m);
    return window().refused_at;
}
void reset_shop_quantity() {
    std::lock_guard g(window().m);
    window().until = 0.0;
    window().refused_at = 0.0;
}
}  // namespace detail

CORVEL_STATE_RESETS("actions", nullptr, detail::reset_shop_quantity)

}  // namespace corvel::actions
