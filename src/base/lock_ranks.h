#pragma once
// The lock order of the whole system, in one table: a thread that holds a ranked lock may only wait
// for a lock of a higher rank. Two threads that keep to one order can never wait for each other in a
// circle, so every deadlock between these locks shows up as an order fault the first time either
// half of it runs (see base/lock_order.h for the check).
//
//   corvel::Lock info_lock{corvel::lock_ranks::info_lock};
//
// A lock without a rank is never checked. Locks that are only ever taken without waiting (the login
// walk's lock) need none: nobody waits for them, so they cannot close a circle.
//
// The menu pause has no rank: entering it never waits beyond a few statements under its own short
// lock, so flows enter it both inside and outside bag_lock, typing_exclusive and query_lock.
namespace corvel {

struct LockRank {
    int level = 0;           // 0: not ranked, never checked
    const char* name = "";   // named in an order fault
};

namespace lock_ranks {

// One chat send at a time; the death recovery holds it around the respawn script, which may run
// any flow of the script API (the experience card's included), so it comes first of all.
inline constexpr LockRank auto_reply_lock{3, "auto_reply_lock"};
// One experience-card flow at a time; taken before query_lock.
inline constexpr LockRank xp_card_lock{5, "xp_card_lock"};
// One team-menu flow at a time (the team add, the start-up check, the character-panel read); the
// team add types and queries inside it.
inline constexpr LockRank team_lock{7, "team_lock"};
// One thread types into the game; the typing flows take query_lock inside it.
inline constexpr LockRank typing_exclusive{10, "typing_exclusive"};
// One bag walk; the mount control reads its panels (query_lock) inside it.
inline constexpr LockRank bag_lock{20, "bag_lock"};
// One stat query in flight; the blocking position read stores the tile under info_lock inside it.
inline constexpr LockRank query_lock{30, "query_lock"};
// Microseconds only; the one key press under it (the position key after a memory jump) comes next.
inline constexpr LockRank info_lock{40, "info_lock"};
// The key lock: one press or one typed text at a time.
inline constexpr LockRank key_lock{50, "key_lock"};
// A held key's transition lock (record and repeater start as one step), then its guard lock (one
// key event). Held keys never take key_lock, so a keydown may come from inside a key_lock hold.
// A held key's holder lock: the record of who holds the key and the key event that record asks for,
// as one step, so one holder's let-go never lifts a key another holder has just pressed.
inline constexpr LockRank key_holders{55, "key holders lock"};
inline constexpr LockRank key_transition{60, "key transition lock"};
inline constexpr LockRank key_guard{70, "key guard lock"};
// Run control's bookkeeping locks: a few reads and writes each, never two of them at once (equal
// ranks may not nest).
inline constexpr LockRank run_bookkeeping{80, "run-control bookkeeping lock"};
// The session-log lock is innermost: the console tee takes it inside every console write, and
// console text is written under every other lock.
inline constexpr LockRank session_log{100, "session-log lock"};

}  // namespace lock_ranks

}  // namespace corvel
