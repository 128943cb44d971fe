#include "shared_state/abort_pump.h"

#include <mutex>
#include <utility>

#include "base/quiet.h"
#include "base/state_resets.h"

namespace corvel::shared_state {

CORVEL_HOOK(abort_pump_hook, void(), [] {})
CORVEL_HOOK(abort_test_hook, void(), [] {})
CORVEL_HOOK(stop_run_hook, void(), [] {})

namespace {
thread_local HoldRelease* t_innermost = nullptr;

struct StopCause {
    std::mutex mu;  // leaf
    std::optional<std::string> said;
};
StopCause& stop_cause_state() {
    static StopCause& c = *new StopCause;
    return c;
}
}  // namespace

void note_stop_cause(std::string_view said) {
    std::lock_guard g(stop_cause_state().mu);
    if (!stop_cause_state().said) stop_cause_state().said = std::string(said);
}

std::optional<std::string> stop_cause() {
    std::lock_guard g(stop_cause_state().mu);
    return stop_cause_state().said;
}

void forget_stop_cause() {
    std::lock_guard g(stop_cause_state().mu);
    stop_cause_state().said.reset();
}

CORVEL_STATE_RESETS("shared_state", forget_stop_cause, nullptr)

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
