#include "base/sync.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/clock.h"
#include "base/errors.h"
#include "base/lock_order.h"
#include "base/interrupt.h"

namespace corvel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Longer time-outs are waits without limit (and would overflow the clock's range).
constexpr double kLongestTimeout = 1e9;

bool unlimited(double timeout) { return !(timeout >= 0) || timeout > kLongestTimeout; }

SteadyClock::time_point real_deadline_after(double seconds) {
    return SteadyClock::now() +
           std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// A time-out is engine time (a test run may speed it up); the interrupt slices are real time.
SteadyClock::time_point deadline_after(double timeout) { return SteadyClock::now() + clock::real_span(timeout); }

// Waits on cv until ready() or the time-out; returns ready(). On the thread that takes interrupts the
// wait wakes every interrupt::SLICE for the host's check, with the mutex released while it runs.
template <class Ready>
bool wait_until_ready(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, double timeout, Ready ready) {
    if (interrupt::watched()) {
        const bool forever = unlimited(timeout);
        const auto deadline = forever ? SteadyClock::time_point::max() : deadline_after(timeout);
        for (;;) {
            const auto slice_end = std::min(deadline, real_deadline_after(interrupt::SLICE));
            if (cv.wait_until(lk, slice_end, ready)) return true;
            {
                lk.unlock();  // the check takes the interpreter lock: never with this mutex held
                struct Relock {
                    std::unique_lock<std::mutex>& lk;
                    ~Relock() { lk.lock(); }
                } relock{lk};
                interrupt::check();
            }
            if (SteadyClock::now() >= deadline) return ready();
        }
    }
    if (unlimited(timeout)) {
        cv.wait(lk, ready);
        return true;
    }
    return cv.wait_until(lk, deadline_after(timeout), ready);
}

void check_timeout_args(bool blocking, double timeout) {
    if (!blocking && timeout != -1) throw ValueError("can't specify a timeout for a non-blocking call");
    if (blocking && timeout < 0 && timeout != -1) throw ValueError("timeout value must be positive");
}

}  // namespace

// --- Event ---------------------------------------------------------------------------------------

void Event::set() {
    // Notified under the lock: a waiter that wakes may destroy the event at once.
    std::lock_guard lk(m_);
    flag_ = true;
    cv_.notify_all();
}

void Event::clear() {
    std::lock_guard lk(m_);
    flag_ = false;
}

bool Event::is_set() const {
    std::lock_guard lk(m_);
    return flag_;
}

bool Event::wait(double timeout) const {
    std::unique_lock lk(m_);
    if (flag_) return true;
    if (timeout == 0) return false;
    return wait_until_ready(cv_, lk, timeout, [this] { return flag_; });
}

// --- Lock ----------------------------------------------------------------------------------------

bool Lock::acquire(bool blocking, double timeout) {
    check_timeout_args(blocking, timeout);
    const bool checked = rank_.level != 0 && lock_order::detail::checking();
    if (checked && blocking) lock_order::detail::check_before_wait(this, rank_, !unlimited(timeout));
    std::unique_lock lk(m_);
    if (locked_) {
        if (!blocking) return false;
        if (!wait_until_ready(cv_, lk, timeout, [this] { return !locked_; })) return false;
    }
    locked_ = true;
    owner_ = std::this_thread::get_id();
    if (checked) held_in_ = lock_order::detail::note_taken(this, rank_);
    return true;
}

void Lock::release() {
    {
        std::lock_guard lk(m_);
        if (!locked_) throw RuntimeError("release unlocked lock");
        locked_ = false;
        owner_ = {};
        // Under m_: a holder that takes the lock again right after must not find itself listed.
        if (held_in_) lock_order::detail::forget(std::exchange(held_in_, nullptr), this);
    }
    cv_.notify_one();
}

bool Lock::locked() const {
    std::lock_guard lk(m_);
    return locked_;
}

bool Lock::held_by_current_thread() const {
    std::lock_guard lk(m_);
    return locked_ && owner_ == std::this_thread::get_id();
}

// --- RLock ---------------------------------------------------------------------------------------

bool RLock::acquire(bool blocking, double timeout) {
    check_timeout_args(blocking, timeout);
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(m_);
    if (depth_ > 0 && owner_ == me) {
        ++depth_;  // the holder again: never an order question
        return true;
    }
    const bool checked = rank_.level != 0 && lock_order::detail::checking();
    if (checked && blocking) lock_order::detail::check_before_wait(this, rank_, !unlimited(timeout));
    if (depth_ > 0) {
        if (!blocking) return false;
        if (!wait_until_ready(cv_, lk, timeout, [this] { return depth_ == 0; })) return false;
    }
    depth_ = 1;
    owner_ = me;
    if (checked) held_in_ = lock_order::detail::note_taken(this, rank_);
    return true;
}

void RLock::release() {
    bool freed = false;
    {
        std::lock_guard lk(m_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
            throw RuntimeError("cannot release un-acquired lock");
        }
        if (--depth_ == 0) {
            owner_ = {};
            freed = true;
            if (held_in_) lock_order::detail::forget(std::exchange(held_in_, nullptr), this);
        }
    }
    if (freed) cv_.notify_one();
}

bool RLock::locked() const {
    std::lock_guard lk(m_);
    return depth_ > 0;
}

bool RLock::held_by_current_thread() const {
    std::lock_guard lk(m_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

int RLock::depth() const {
    std::lock_guard lk(m_);
    return depth_;
}

}  // namespace corvel
