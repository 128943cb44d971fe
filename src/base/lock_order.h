#pragma once
// The lock-order check: every thread keeps the ranked locks it holds, and a thread that is about to
// wait for a ranked lock while it holds one of the same or a higher rank is stopped with a message
// that names both (the ranks are in base/lock_ranks.h).
//
//   lock_order::set_mode(lock_order::Mode::abort);      // every C++ test run; CORVEL_LOCK_ORDER=1
//   { lock_order::ScopedMode m{lock_order::Mode::raise};   // a test that asserts an order fault
//     EXPECT_THROW(take_in_wrong_order(), lock_order::OrderError); }
//
// Off by default: a lock then pays one relaxed atomic load. Until someone sets the mode, the first
// ranked lock reads the environment: CORVEL_LOCK_ORDER=1 means abort.
//
// Not order faults: an RLock taken again by its holder; a plain Lock waited for by its own holder with
// a time-out (Python's semantics: it waits for itself and gives up; without a time-out it would hang
// for ever, which is a fault); and a try without waiting (it cannot wait, so it cannot close a circle;
// the lock it gets counts as held for the locks taken after it).
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/lock_ranks.h"

namespace corvel::lock_order {

enum class Mode : int {
    off = 0,
    abort = 1,  // print the fault to stderr and abort: a fault in any thread ends the process
    raise = 2,  // throw OrderError from the acquire (the lock is not taken)
};

void set_mode(Mode mode);
Mode mode();

class ScopedMode {
public:
    explicit ScopedMode(Mode mode) : old_(lock_order::mode()) { set_mode(mode); }
    ~ScopedMode() { set_mode(old_); }
    ScopedMode(const ScopedMode&) = delete;
    ScopedMode& operator=(const ScopedMode&) = delete;

private:
    Mode old_;
};

struct OrderError : RuntimeError {
    explicit OrderError(const std::string& m) : RuntimeError(m) {}
};

// The ranked locks the calling thread holds as far as the check knows, oldest first, by rank name.
std::vector<std::string> held_names();

namespace detail {

// The held locks of one thread. Shared with the locks it holds, so a lock released by another
// thread (a plain Lock allows that) can still take itself off its holder's list.
struct HeldList;
using HeldListPtr = std::shared_ptr<HeldList>;

// Whether acquires are checked now (one relaxed load once the mode is known).
bool checking() noexcept;
// Stops the caller (per the mode) when waiting for `lock` would break the order; `timed`: the wait
// has a time-out.
void check_before_wait(const void* lock, const LockRank& rank, bool timed);
// Records a lock the calling thread just took; returns the list to hand back to forget().
HeldListPtr note_taken(const void* lock, const LockRank& rank);
// Takes `lock` off the list it was recorded in, from whichever thread releases it.
void forget(const HeldListPtr& list, const void* lock) noexcept;

}  // namespace detail

}  // namespace corvel::lock_order
