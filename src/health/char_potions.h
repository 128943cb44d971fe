#pragma once
// What the health cycle presses after every reply to R: a healer's emergency potion and heal skill
// (or, mid-fight, the healer channel), then the blue potion for everyone, which waits while HP is
// below the heal threshold unless MP is urgent (the red potion shares its cooldown). The red potion
// of a character that is no healer is the heal decision's (heal_decision.h).
#include "health/loop_context.h"
#include "health/stat_poll.h"

namespace corvel::health {

void character_potions(const LoopContext& ctx, const ReplySnapshot& reply, bool grind_now);

// Stops the run (speaking "HP potions critically low (<n> left). Stopping bot.") when the red
// potion count is known and at or below min_count; min_count below 0 turns the limit off.
void check_bank_limit_hp(long long min_count);
void check_bank_limit_mp(long long min_count);

}  // namespace corvel::health
