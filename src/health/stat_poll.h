#pragma once
// The character's HP and MP: the agent's memory HP on every cycle, and the R poll on its schedule
// with the guards that throw out replies that cannot be the character's.
//
//   health::store_memory_hp(now, 0.0);                  // trusted agent HP above 0, read fresh
//   auto plan = health::poll_schedule(ctx);             // faster when low, slower in a fight
//   if (auto m = health::query_stat())                  // R under query_lock, 1 s
//       health::take_stat_reply(*m, ctx);               // guards, store, calibration
//
// The reply shape "56835; 56835" may carry buff/debuff tag groups before (closed by ";") or after
// (opened by ";") the numbers; the same shape answers Shift+R for the pet.
#include <optional>
#include <string_view>

#include "base/regex.h"
#include "gamehp/gamehp.h"
#include "health/loop_context.h"

namespace corvel::health {

inline constexpr std::string_view STAT_RE =
    R"(^\s*(?:(?:(?:de)?buff\s+\d+\s*)+;\s*)?(\d+)\s*;\s*(\d+)(?:\s*;\s*(?:(?:de)?buff\s+\d+\s*)+)?\s*$)";

// Stores a trusted agent HP above 0 with the given time; MP never comes from this source. A value the
// read cache holds is used only while younger than `max_age` (the cycle's own read passes 0: fresh).
void store_memory_hp(double now, double max_age = gamehp::READ_TTL);

struct PollSchedule {
    bool grind_now = false;
    double eff_regen_timeout = 2.0;
    double eff_pet_timeout = 5.0;
};
// Below the heal threshold at least once a second; in a fight and at 1.5x the threshold or more at
// most every 6 s (the pet at 1.2x: 8 s), leaving R and query_lock to combat.
PollSchedule poll_schedule(const LoopContext& ctx);

// R, holding query_lock for the whole query; the match or nothing after 1.0 s.
std::optional<RegexMatch> query_stat();
// The agent HP as the R key goes down (through the read cache; none when it cannot be read): the
// calibration of that poll's reply compares what moved since.
std::optional<long long> memory_hp_at_key();

enum class ReplyVerdict { accepted, ignored };
// Judges one reply to R: a monster's line (tiny MP where ours was high) and "0; 0" are ignored
// (three target-shaped replies over 8 s or more are believed for MP only); an accepted reply is
// stored and calibrates the memory HP. The whole line goes to the debuff watcher either way.
ReplyVerdict take_stat_reply(const RegexMatch& reply, LoopContext& ctx);

// After every reply: the values the potion steps act on, the HP trace and the low-HP warning.
struct ReplySnapshot {
    long long hp = 0, mp = 0, min_hp = 0, min_mp = 0;
};
ReplySnapshot trace_reply();

}  // namespace corvel::health
