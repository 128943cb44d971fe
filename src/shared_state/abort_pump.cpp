#include "shared_state/abort_pump.h"

#include <utility>

#include "base/quiet.h"

namespace corvel::shared_state {

CORVEL_HOOK(abort_pump_hook, void(), [] {})
CORVEL_HOOK(stop_run_hook, void(), [] {})

namespace {
thread_local HoldRelease* t_innermost = nullptr;
}  // namespace

HoldRelease::HoldRelease(std::function<void()> let_go) : let_go_(std::move(let_go)), outer_(t_innermost) {
    t_innermost = this;
}

HoldRelease::~HoldRelease() { t_innermost = outer_; }

void let_go_before_holding() {
    HoldRelease* h = t_innermost;
    if (!h || !h->let_go_) return;
    // Unhooked while it runs: a key-up that pumps and finds the pause on must not recurse into it.
    t_innermost = h->outer_;
    struct Rehook {
        HoldRelease* h;
        ~Rehook() { t_innermost = h; }
    } rehook{h};
    quietly("pause", "let go of the held keys", [&] { h->let_go_(); });
}

}  // namespace corvel::shared_state
