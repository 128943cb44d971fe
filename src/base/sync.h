#pragma once
// Events and locks with Python threading semantics.
//
// Time-outs are seconds as double; a negative time-out waits without limit. Every wait uses real time.
//
//   corvel::Event ready;              // threading.Event
//   if (!ready.wait(2.0)) give_up();  // true once set, false after 2 s unset
//
//   corvel::Lock info_lock;           // threading.Lock: not re-entrant, but never undefined behaviour --
//   if (info_lock.acquire(true, 0.5)) // acquiring it again from its holder simply waits (or times out)
//   { ...; info_lock.release(); }
//   std::lock_guard g(info_lock);     // lock()/unlock() make it a standard lockable too
//
//   corvel::Lock info_lock{corvel::lock_ranks::info_lock};  // a ranked lock joins the lock-order check
//
//   corvel::SingleFlight busy;        // "take the lock without waiting": only one thread does the work
//   if (SingleFlight::Guard g{busy}) { ... } else { /* someone else is at it */ }
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/lock_ranks.h"

namespace corvel {

namespace lock_order::detail {
struct HeldList;
}

class Event {
public:
    void set();
    void clear();
    bool is_set() const;
    // Waits until the flag is set or the time-out passes; returns the flag.
    bool wait(double timeout = -1) const;

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool flag_ = false;
};

// Plain lock (threading.Lock). Any thread may release it, as in Python.
class Lock {
public:
    Lock() = default;
    explicit Lock(const LockRank& rank) : rank_(rank) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // blocking=false tries once; a time-out with blocking=false is a ValueError, as in Python.
    bool acquire(bool blocking = true, double timeout = -1);
    // Throws corvel::RuntimeError("release unlocked lock") when the lock is not held.
    void release();
    bool locked() const;
    // Whether the calling thread is the one that acquired it.
    bool held_by_current_thread() const;
    const LockRank& rank() const { return rank_; }

    void lock() { acquire(); }
    void unlock() { release(); }
    bool try_lock() { return acquire(false); }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool locked_ = false;
    std::thread::id owner_;
    const LockRank rank_{};
    std::shared_ptr<lock_order::detail::HeldList> held_in_;  // the holder's list, when checked
};

// Re-entrant lock (threading.RLock): the holder may acquire it again; it is free after as many releases.
class RLock {
public:
    RLock() = default;
    explicit RLock(const LockRank& rank) : rank_(rank) {}
    RLock(const RLock&) = delete;
    RLock& operator=(const RLock&) = delete;

    bool acquire(bool blocking = true, double timeout = -1);
    // Throws corvel::RuntimeError("cannot release un-acquired lock") unless the caller holds it.
    void release();
    bool locked() const;
    bool held_by_current_thread() const;
    // How many times the holder has acquired it (0 when free).
    int depth() const;
    const LockRank& rank() const { return rank_; }

    void lock() { acquire(); }
    void unlock() { release(); }
    bool try_lock() { return acquire(false); }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    int depth_ = 0;
    std::thread::id owner_;
    const LockRank rank_{};
    std::shared_ptr<lock_order::detail::HeldList> held_in_;  // the holder's list, when checked
};

// A busy flag for work that must not run twice at once and must not wait: whoever finds it taken
// skips the work. Not owned by a thread, so it is safe where a std::mutex try_lock by its own holder
// would be undefined behaviour.
class SingleFlight {
public:
    bool try_enter() noexcept { return !busy_.exchange(true, std::memory_order_acquire); }
    void leave() noexcept { busy_.store(false, std::memory_order_release); }
    bool busy() const noexcept { return busy_.load(std::memory_order_acquire); }

    class Guard {
    public:
        explicit Guard(SingleFlight& f) noexcept : f_(&f), entered_(f.try_enter()) {}
        ~Guard() { if (entered_) f_->leave(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        explicit operator bool() const noexcept { return entered_; }

    private:
        SingleFlight* f_;
        bool entered_;
    };

private:
    std::atomic<bool> busy_{false};
};

}  // namespace corvel
