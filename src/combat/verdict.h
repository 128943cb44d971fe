#pragma once
// The end tests of a fight, met at fixed points of each pass of the fight loop, and the end of a
// fight: the outcome word, the kill bookkeeping and the summary line. They tell apart a dead target
// (HP 0, or it left the snapshot), one the character cannot hurt (flat HP), starved speech (no reply,
// but the target is still there) and a stalled game (no damage for a whole wall-clock cap).
#include <optional>
#include <string>

#include "combat/worker.h"

namespace corvel::combat {

// One fight's state, from the start of the fight loop to the end of the cycle.
struct FightState {
    Engagement e;
    FightFlags flags;
    long long backstop = 60, abs_backstop = 400;
    double max_atk_s = 12.0;
    long long swings = 0, swings_at_progress = 0;
    double progress_t = 0.0;
    std::optional<long long> prev_hp_seen;
    long long flee_hp = 0;
    long long poll_every = 2, since_poll = 0;
    long long no_reply = 0;
    bool seen_alive = false;
    long long same_hp_limit = 15;
    std::optional<long long> last_hp;
    long long same_hp = 0;
    double flat_since = 0.0;
    std::optional<long long> flat_mem_hp;
    std::optional<long long> last_thp;
    long long thp_flat = 0, gone_vetoes = 0;
    long long polls = 0, mem_polls = 0;
    double speech_wait = 0.0, lock_wait = 0.0;
    double last_hp_read_t = 0.0;
};

// What a test tells the pass: leave the loop, start the next pass at once, or go on with the pass.
enum class Step { leave, next_pass, go_on };

// The wall-clock cap; true (with gone set and the cap line logged) when it surrenders the target.
bool cap_verdict(FightState& f, const WorkerState& w);
// The character's own HP in the flee band (a fresh reading): fled.
bool flee_verdict(FightState& f);
// A snapshot that no longer holds the bound entity after a swing: killed (with combat_fast_gone).
bool memory_gone(FightState& f, std::optional<long long> mem, const WorkerState& w);
// HP 0: killed; the landed-damage note and the profession skill follow at once.
bool hp_zero(FightState& f, long long hp);
// The same HP poll after poll: the snapshot may overrule, else the fight is given up.
Step flat_hp_verdict(FightState& f, long long hp, const WorkerState& w);
// A poll without a reply (no_reply already raised): fast-gone, the presence check and its vetoes.
Step no_reply_verdict(FightState& f, const WorkerState& w);

// Outcome, bookkeeping (killed or gone, not a phantom) and the summary line.
FightEnd end_of_fight(const FightState& f, const WorkerState& w);

}  // namespace corvel::combat
