#include "actions/session_state.h"

#include <atomic>
#include <utility>

#include "base/lock_ranks.h"
#include "base/state_resets.h"

namespace corvel::actions {

namespace {

// The failure state as one value: -1 none, 0 a dismount failed, 1 a mount failed.
constexpr int NO_FAIL = -1;

struct SessionStateState {
    std::atomic<bool> mounted{false};
    std::atomic<bool> verified{false};
    std::atomic<int> fail_state{NO_FAIL};
    std::atomic<double> fail_until{0.0};
    std::mutex event_m;  // leaf: guards the pointer only
    std::shared_ptr<ResurrectEvent> event;
};

SessionStateState& session_state_state() {
    static SessionStateState& s = *new SessionStateState;  // never destroyed: the recovery thread may read it during exit
    return s;
}

}  // namespace

CORVEL_HOOK(fb_mounted_hook, bool(), [] { return session_state_state().mounted.load(); })
void set_fb_mounted(bool on) { session_state_state().mounted.store(on); }
bool fb_verified() { return session_state_state().verified.load(); }
void set_fb_verified(bool on) { session_state_state().verified.store(on); }

std::optional<bool> fb_fail_state() {
    const int v = session_state_state().fail_state.load();
    if (v == NO_FAIL) return std::nullopt;
    return v == 1;
}

void set_fb_fail_state(std::optional<bool> s) { session_state_state().fail_state.store(s ? (*s ? 1 : 0) : NO_FAIL); }
double fb_fail_until() { return session_state_state().fail_until.load(); }
void set_fb_fail_until(double until) { session_state_state().fail_until.store(until); }

void forget_mount_state() {
    SessionStateState& s = session_state_state();
    s.mounted.store(false);
    s.verified.store(false);
    s.fail_state.store(NO_FAIL);
    s.fail_until.store(0.0);
}

ResumeRoutine ResurrectEvent::on_resume() const {
    std::lock_guard g(m_);
    return on_resume_;
}

void ResurrectEvent::set_on_resume(ResumeRoutine routine) {
    ResumeRoutine old;
    {
        std::lock_guard g(m_);
        old = std::exchange(on_resume_, std::move(routine));
    }
    // `old` goes here, outside the lock: letting go of a script's routine may run its host's release.
}

std::shared_ptr<ResurrectEvent> auto_resurrect_event() {
    std::lock_guard g(session_state_state().event_m);
    return session_state_state().event;
}

void publish_auto_resurrect_event(std::shared_ptr<ResurrectEvent> evt) {
    std::shared_ptr<ResurrectEvent> old;
    {
        std::lock_guard g(session_state_state().event_m);
        old = std::exchange(session_state_state().event, std::move(evt));
    }
}

std::shared_ptr<Event> auto_resurrect_flag() {
    std::shared_ptr<ResurrectEvent> evt = auto_resurrect_event();
    if (!evt) return nullptr;
    return std::shared_ptr<Event>(evt, &evt->event);  // shares the event's ownership
}

bool death_recovery_running() {
    const std::shared_ptr<ResurrectEvent> evt = auto_resurrect_event();
    return evt && !evt->event.is_set();
}

Lock& auto_reply_lock() {
    static Lock& l = *new Lock{lock_ranks::auto_reply_lock};  // never destroyed: chat threads may send during exit
    return l;
}

CORVEL_STATE_RESETS("actions", nullptr, forget_mount_state)

}  // namespace corvel::actions
