// The one pending relocation reason: set from anywhere, taken once by the patrol.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "patrol/relocate_request.h"

namespace corvel::patrol {
namespace {

// The hand-over between the two threads of the race below. Each side spins for a moment while another
// core can answer at once (the spinning takes are what overlap the requests), then sleeps until the
// other side moves. Spinning or yielding alone hands a busy core to every other process's time slice,
// so on one core shared with other tests 20,000 hand-overs took minutes; a woken thread runs at once.
class RaceHandOver {
public:
    // Until pred() holds (true) or `until` passes (false).
    template <class Pred>
    bool wait(Pred pred, std::chrono::steady_clock::time_point until) {
        const auto spin_end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (several_cores_ && std::chrono::steady_clock::now() < spin_end)
            if (pred()) return true;
        std::unique_lock lk(m_);
        return cv_.wait_until(lk, until, pred);
    }
    // Changes what the other side waits for; under the mutex, so no wake-up is lost.
    template <class Change>
    void move(Change change) {
        {
            std::lock_guard g(m_);
            change();
        }
        cv_.notify_all();
    }

private:
    static bool several_cores() {
        cpu_set_t cpus;
        return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
    }
    const bool several_cores_ = several_cores();
    std::mutex m_;
    std::condition_variable cv_;
};

class RelocateRequestTest : public ::testing::Test {
protected:
    void SetUp() override { (void)take_relocate_request(); }
    void TearDown() override { (void)take_relocate_request(); }
};

TEST_F(RelocateRequestTest, OneSlotTakenOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> requests;
        std::string first_take;
    };
    const std::vector<Case> cases = {
        {"nothing pending", {}, ""},
        {"an empty reason reads requested", {""}, "requested"},
        {"a reason is kept byte for byte",
         {"three fights in a row dealt no damage \xE2\x80\x94 this spot is bad, moving before trying again"},
         "three fights in a row dealt no damage \xE2\x80\x94 this spot is bad, moving before trying again"},
        {"a newer request replaces an older one", {"first", "second"}, "second"},
        {"an empty newer request still replaces", {"first", ""}, "requested"},
    };
    for (const auto& c : cases) {
        for (const auto& r : c.requests) request_relocate(r);
        EXPECT_EQ(take_relocate_request(), c.first_take) << c.name;
        EXPECT_EQ(take_relocate_request(), "") << c.name << ": a second take";
    }
    request_relocate();
    EXPECT_EQ(take_relocate_request(), "requested");
}

TEST_F(RelocateRequestTest, ARequestRacingATakeIsNeverLost) {
    // The combat worker requests while the patrol takes. The requester sends reason i only after
    // reason i - 1 came out of a take, so every reason must come out exactly once and in order; a
    // take that clears a reason it did not return leaves the requester waiting, and its bounded
    // wait names the lost reason instead of hanging.
    constexpr int kRequests = 20000;
    constexpr auto kPatience = std::chrono::seconds(20);  // per reason; only a lost reason runs out
    std::atomic<int> last_taken{-1};
    std::atomic<int> sent{-1};
    std::atomic<int> lost{-1};
    std::atomic<bool> done{false};
    RaceHandOver hand_over;
    std::thread combat([&] {
        for (int i = 0; i < kRequests && lost.load() < 0; ++i) {
            request_relocate(std::to_string(i));
            hand_over.move([&] { sent.store(i); });
            if (!hand_over.wait([&] { return last_taken.load() >= i; }, std::chrono::steady_clock::now() + kPatience))
                lost.store(i);
        }
        hand_over.move([&] { done.store(true); });
    });
    std::vector<int> out_of_order;
    while (!done.load()) {
        const std::string r = take_relocate_request();
        if (r.empty()) {
            // A reason sent and not yet taken is taken again at once; else the next request is waited for.
            (void)hand_over.wait([&] { return done.load() || sent.load() > last_taken.load(); },
                                 std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
            continue;
        }
        const int i = std::stoi(r);
        if (i != last_taken.load() + 1) out_of_order.push_back(i);
        hand_over.move([&] { last_taken.store(i); });
    }
    combat.join();
    EXPECT_EQ(lost.load(), -1) << "reason " << lost.load() << " was never taken";
    EXPECT_EQ(last_taken.load(), kRequests - 1);
    EXPECT_TRUE(out_of_order.empty()) << out_of_order.size() << " reasons taken twice or out of order, first " << out_of_order.front();
    EXPECT_EQ(take_relocate_request(), "");
}

}  // namespace
}  // namespace corvel::patrol
