#pragma once
// A lock for critical sections of a few dozen instructions taken on every spoken line (the speech
// history, the transcript queue). Taking it is one atomic exchange and letting go one plain store,
// where a mutex pays an atomic operation both ways and a library call; a waiter spins a little, then
// yields its time slice, so a holder that was preempted is not starved by it.
//
//   SpinLock mu;
//   { std::lock_guard g(mu); ... }
#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvel {

class SpinLock {
public:
    void lock() noexcept {
        for (;;) {
            if (!locked_.exchange(true, std::memory_order_acquire)) return;
            for (int spins = 0; locked_.load(std::memory_order_relaxed); ++spins) {
                if (spins < 64) {
                    pause();
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    bool try_lock() noexcept {
        return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
    std::atomic<bool> locked_{false};
};

}  // namespace corvel
