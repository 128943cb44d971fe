// The spin lock must exclude: threads that add to a plain counter under it, some of them sleeping
// while they hold it (a preempted holder), lose no addition.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/spin_lock.h"

namespace corvel {
namespace {

TEST(SpinLock, ThreadsAddingUnderItLoseNothing) {
    SpinLock mu;
    long long counter = 0;
    constexpr int kThreads = 8, kAdds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kAdds; ++i) {
                std::lock_guard g(mu);
                const long long seen = counter;
                if (t == 0 && i % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                counter = seen + 1;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kAdds);
    EXPECT_TRUE(mu.try_lock());
    EXPECT_FALSE(mu.try_lock());
    mu.unlock();
}

}  // namespace
}  // namespace corvel
