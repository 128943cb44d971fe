#pragma once
// The rotating public broadcasts: one thread corvel-gang-recruit posts the messages of
// broadcast_messages in turn, one per interval counted from each message's first attempt, retrying a
// refused post every 30 s for up to 300 s.
//
// One broadcaster at a time however enable and disable interleave: every start draws a new
// generation, and a thread whose generation is no longer current ends at its next check.
#include <string>
#include <vector>

namespace corvel::chat {

inline constexpr double BROADCAST_FIRST_WAIT = 120.0;
inline constexpr double BROADCAST_RETRY = 30.0;
inline constexpr double BROADCAST_GIVE_UP = 300.0;
inline constexpr double BROADCAST_MIN_GAP = 30.0;
inline constexpr double BROADCAST_STEP = 2.0;
inline constexpr long long BROADCAST_DEFAULT_MINUTES = 45;
inline constexpr long long BROADCAST_MIN_MINUTES = 5;

std::vector<std::string> broadcast_list();
double broadcast_interval();
bool gang_recruit_running();
bool gang_recruit_alive();

// The broadcaster's wait: 2-s steps, the abort check after each; false when this generation must end
// (the run flag off, a newer broadcaster, or an abort, which ends the thread here and nowhere else).
bool broadcast_wait(double seconds, long long generation);
// The thread's body for one generation (tests run it on their own thread).
void gang_recruit_loop(long long generation);
long long gang_recruit_generation();

}  // namespace corvel::chat
