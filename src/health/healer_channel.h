#pragma once
// The healer channel: mid-fight, a healer below the heal threshold casts its heal skill as held
// swings on the thread corvel-healer-channel until HP is back at the threshold, for at most
// healer_combat_heal_max_seconds (20, never below 5). Combat idles meanwhile but keeps its target:
//
//   while (health::healer_recovery_active()) sleep(0.25);    // the combat worker
//
// One channel at a time. When it ends, however, the heal skill stays closed for one skill cooldown.
#include <functional>
#include <memory>
#include <string>

#include "base/hook.h"
#include "base/threads.h"

namespace corvel::health {

inline constexpr double CHANNEL_CAST_HOLD = 0.75;
inline constexpr double CHANNEL_SWING = 1.5;

bool healer_recovery_active();

// Starts a channel unless one runs; true in both cases. A thread that cannot be started gives the
// claim back (and the combat idle flag) before the error passes on.
bool start_healer_channel(long long min_hp, const std::string& skill_key, double skill_cd);

// The channel's body (runs on its own thread).
void healer_channel_worker(long long min_hp, const std::string& skill_key, double skill_cd);

// Tests: how the channel's thread is started; the fallback is threads::start_daemon.
Hook<std::shared_ptr<threads::Thread>(std::string name, std::function<void()> body)>& channel_thread_start_hook();

}  // namespace corvel::health
