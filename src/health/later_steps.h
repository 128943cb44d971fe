#pragma once
// Steps of the health cycle after the character's own: the game-alive watchdog, the pet's watch and
// feeding, the running skill and the buff turn. The cycle decides when each is due; each step does
// its own work. The potion count line lives in potion_counts.h.
#include <string>

#include "base/regex.h"
#include "health/loop_context.h"
#include "health/potion_counts.h"

namespace corvel::health {

// Proof of life through HP, called holding info_lock when a memory reading is stored (only a changed
// value counts: a frozen game's field still reads) and when an R reply is accepted (always counts).
void note_mem_hp_liveness(long long hp);
void note_speech_hp_liveness(long long hp);
// The game answered as only a live world does (the standalone probe's R reply, a login that went
// through): stamps hp_live_time now. Takes info_lock; call it without.
void note_game_answered();

enum class LivenessVerdict { ok, restarted, stop };
// After an unanswered R poll: weighs position, speech, kills and HP; eight dead evaluations in a row
// hold for a network outage, stand down for a recovery, relaunch, alarm, or stop the run ("stop").
LivenessVerdict liveness_check(LoopContext& ctx);
struct ProbeOutcome {
    bool answered = true;
    LivenessVerdict verdict = LivenessVerdict::ok;
};
// The standalone probe while character care is off, at most every LIVENESS_POLL_SEC: R, and the
// check when it goes unanswered (never before a first position: nothing to judge it against). An
// answer is a sign of life.
inline constexpr double LIVENESS_POLL_SEC = 10.0;
ProbeOutcome liveness_probe(LoopContext& ctx, double now);

// The pet poll with its absence probe, when pet care is on and the pet interval has passed.
void pet_watch(LoopContext& ctx, double now, bool grind_now, double eff_pet_timeout);
// Pet feeding, when feeding is on, no fight is on and pet_food_timeout has passed.
void pet_feeding(LoopContext& ctx, double now);
// The running skill and the buff engine's turn, when no fight is on and no menu flow holds the pause.
void running_skill_turn(LoopContext& ctx, double now);
void buff_turn(LoopContext& ctx);

}  // namespace corvel::health
