#pragma once
// Steps of the health cycle that belong to the areas built after the thread: the potion count line,
// the game-alive watchdog, the pet's watch and feeding, the running skill and the buff turn. The
// cycle decides when each is due; each step does its own work.
//
// Until those areas exist, health/standin.cpp answers as a system without them: no count line to
// listen for, no proof of life recorded, a watchdog that never stops the loop, and no pet or skill
// step to take.
#include <string>

#include "base/regex.h"
#include "health/loop_context.h"

namespace corvel::health {

// The potion count line ("164 Pet Large Red Potion"): the pattern start registers ("" = nothing to
// listen for) and its handler, on the agent's push thread.
std::string potion_announce_regex();
void on_potion_announce(const RegexMatch& m);

// Proof of life through HP, called holding info_lock when a memory reading is stored and when an R
// reply is accepted.
void note_mem_hp_liveness(long long hp);
void note_speech_hp_liveness(long long hp);

enum class LivenessVerdict { ok, restarted, stop };
// After an unanswered R poll: weighs the game-alive signals; "stop" ends the health loop.
LivenessVerdict liveness_check(LoopContext& ctx);
struct ProbeOutcome {
    bool answered = true;
    LivenessVerdict verdict = LivenessVerdict::ok;
};
// The standalone probe while character care is off, at most every LIVENESS_POLL_SEC.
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
