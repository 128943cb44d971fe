#pragma once
// The keyboard holds of the repair flows, as scope guards: a flow declares them in the order it
// takes them, and however it ends they are given back in reverse order.
//
//   TypingHold typing;                 // typing_exclusive, at most 20 s, released only if had
//   QueryHold query;                   // query_lock, no limit
//   auto pause = shared_state::background_paused();
//   WalkHold walk;                     // the walk pause and repair_active
#include "actions/coordination.h"
#include "repair/names.h"
#include "shared_state/shared_state.h"

namespace corvel::repair {

inline constexpr double TYPING_WAIT = 20.0;

class TypingHold {
public:
    TypingHold() : held_(shared_state::typing_exclusive.acquire(true, TYPING_WAIT)) {}
    ~TypingHold() {
        if (held_) shared_state::typing_exclusive.release();
    }
    TypingHold(const TypingHold&) = delete;
    TypingHold& operator=(const TypingHold&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

class QueryHold {
public:
    QueryHold() { shared_state::query_lock.acquire(); }
    ~QueryHold() { shared_state::query_lock.release(); }
    QueryHold(const QueryHold&) = delete;
    QueryHold& operator=(const QueryHold&) = delete;
};

// Both flags false on the way out, whoever else set them meanwhile.
class WalkHold {
public:
    WalkHold() {
        actions::claim_nav_pause();
        set_repair_active(true);
    }
    ~WalkHold() {
        actions::set_nav_paused(false);
        set_repair_active(false);
    }
    WalkHold(const WalkHold&) = delete;
    WalkHold& operator=(const WalkHold&) = delete;
};

}  // namespace corvel::repair
