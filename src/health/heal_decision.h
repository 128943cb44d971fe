#pragma once
// The heal decision: on every cycle, whether a character that is no healer drinks a red potion now.
// It acts on the cached HP (combat holds query_lock for long stretches of a fight, so a decision that
// waited for a fresh reply would skip heals exactly when they matter); HP only falls while the
// character is hit, so a low cached reading stays actionable until it is older than hp_stale_max.
//
//   gap: heal_retry (3.0) below the threshold, heal_retry_critical (1.5) below heal_panic_hp
//   (default half the threshold), never below 0.5 s; the family clock of the potion gate decides too.
//
// It also warns when no HP was ever read this run and traces why the reading grew old, striking the
// server as silent when the cause is none of the system's own.
#include "health/loop_context.h"

namespace corvel::health {

void heal_check(const LoopContext& ctx);

}  // namespace corvel::health
