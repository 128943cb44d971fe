#pragma once
// What session life believes about the character and publishes for the modules below it: the mount
// state, the death recovery's event and the chat-send lock. Session life (module session) writes
// them; the patrol, chat and the statistics read them here without a call up.
//
//   if (actions::fb_mounted()) ...                         // the belief, as last verified or commanded
//   auto evt = actions::auto_resurrect_flag();             // none until auto-resurrect is armed once
//   if (evt && !evt->is_set()) return;                     // a death recovery runs: stand aside
//   if (actions::auto_reply_lock().acquire(true, 5.0)) ... // one chat send at a time
//
// Plain values, each read and written whole from any thread without a lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/hook.h"
#include "base/sync.h"

namespace corvel::actions {

// ---- the fusion beast's mount state ----
// Fallback: the belief itself; tests script it here for every reader.
Hook<bool()>& fb_mounted_hook();
inline bool fb_mounted() { return fb_mounted_hook()(); }
void set_fb_mounted(bool on);
bool fb_verified();
void set_fb_verified(bool on);
// The requested state of the last verified mount flow that failed; none after any success.
std::optional<bool> fb_fail_state();
void set_fb_fail_state(std::optional<bool> state);
// Monotonic seconds until which a request for the failed state is refused at once; 0.0: none.
double fb_fail_until();
void set_fb_fail_until(double until);
// Mounts (true) or dismounts (false) the fusion beast; whether the character ends in that state.
// Session life's mount control is not built yet: src/actions/standin.cpp presses nothing.
bool set_fusion_beast(bool mounted);
// All four back to not mounted, not verified, no failure, no back-off.
void forget_mount_state();

// ---- the death recovery's event ----
// The resume routine a script handed over. `origin` keeps what the script gave (it reads it back
// as `_on_resume`); `call` is empty when that was not callable.
struct ResumeRoutine {
    std::function<void()> call;
    std::shared_ptr<const void> origin;
};

// Set while no recovery runs; cleared from an accepted death until the whole recovery has ended.
class ResurrectEvent {
public:
    ResurrectEvent() = default;
    ResurrectEvent(const ResurrectEvent&) = delete;
    ResurrectEvent& operator=(const ResurrectEvent&) = delete;

    Event event;
    ResumeRoutine on_resume() const;
    void set_on_resume(ResumeRoutine routine);

private:
    mutable std::mutex m_;  // leaf
    ResumeRoutine on_resume_;
};

// The event the first arming created (re-created by an arming after a disarm); none before.
std::shared_ptr<ResurrectEvent> auto_resurrect_event();
void publish_auto_resurrect_event(std::shared_ptr<ResurrectEvent> evt);
// The same event as a plain Event, for waiters that need nothing else of it.
std::shared_ptr<Event> auto_resurrect_flag();
// True while the event exists and is cleared: a recovery runs.
bool death_recovery_running();

// ---- chat ----
// One chat send at a time: the private-message reply takes it without waiting, the broadcast waits
// up to 5 s, and the death recovery holds it around the first respawn script.
Lock& auto_reply_lock();

}  // namespace corvel::actions
