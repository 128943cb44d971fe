// The one pending relocation reason: set from anywhere, taken once by the patrol.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "patrol/relocate_request.h"

namespace corvel::patrol {
namespace {

// A wait for the other thread: spins first (on another core it answers within microseconds, and
// the spinning takes overlap its requests), then naps. A yield alone hands a busy core to every other
// process's whole time slice, so one core shared with other tests made 20,000 hand-overs take minutes;
// a napping thread that wakes is run at once.
void relocate_race_pause(int spins) {
    if (spins >= 256) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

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
    std::atomic<int> lost{-1};
    std::atomic<bool> done{false};
    std::thread combat([&] {
        for (int i = 0; i < kRequests && lost.load() < 0; ++i) {
            request_relocate(std::to_string(i));
            const auto give_up = std::chrono::steady_clock::now() + kPatience;
            for (int spins = 0; last_taken.load() < i; ++spins) {
                if (spins % 1024 == 1023 && std::chrono::steady_clock::now() > give_up) {
                    lost.store(i);
                    break;
                }
                relocate_race_pause(spins);
            }
        }
        done.store(true);
    });
    std::vector<int> out_of_order;
    for (int idle = 0; !done.load();) {
        const std::string r = take_relocate_request();
        if (r.empty()) {
            relocate_race_pause(idle++);
            continue;
        }
        idle = 0;
        const int i = std::stoi(r);
        if (i != last_taken.load() + 1) out_of_order.push_back(i);
        last_taken.store(i);
    }
    combat.join();
    EXPECT_EQ(lost.load(), -1) << "reason " << lost.load() << " was never taken";
    EXPECT_EQ(last_taken.load(), kRequests - 1);
    EXPECT_TRUE(out_of_order.empty()) << out_of_order.size() << " reasons taken twice or out of order, first " << out_of_order.front();
    EXPECT_EQ(take_relocate_request(), "");
}

}  // namespace
}  // namespace corvel::patrol
