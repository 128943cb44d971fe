#include <atomic>

#include "actions/session_state.h"
#include "base/state_resets.h"
#include "session/session.h"

namespace corvel::session {

namespace {
std::atomic<long long>& streak() {
    static std::atomic<long long>& s = *new std::atomic<long long>(0);  // never destroyed: fights end during exit
    return s;
}
}  // namespace

long long zero_damage_streak() { return streak().load(); }
void set_zero_damage_streak(long long n) { streak().store(n); }

void reset_fusion_state() {
    streak().store(0);
    actions::forget_mount_state();
}

CORVEL_STATE_RESETS("session", reset_fusion_state, nullptr)

}  // namespace corvel::session
