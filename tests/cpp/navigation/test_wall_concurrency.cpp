// Walls loaded on one thread while another reads them: every reader sees one whole wall set (the map's
// name and its rectangles belong together), and nothing races. tools/tsan.sh runs this under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "nav_fixture.h"
#include "navigation/flood.h"

namespace corvel::testing {
namespace {

class WallConcurrencyTest : public NavTest {};

std::string rows(int x, int count) {
    std::string out;
    for (int y = 0; y < count; ++y) out += std::to_string(x) + " " + std::to_string(y) + "\n";
    return out;
}

TEST_F(WallConcurrencyTest, ReadersSeeOneWholeWallSetWhileAnotherThreadLoads) {
    // Map a: 300 rows at x = 10; map b: 200 rows at x = 20.
    write("a.wall", rows(10, 300));
    write("b.wall", rows(20, 200));
    nav::load_mapwall("a");

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            nav::WallView v = nav::wall_view();
            const std::size_t n = v.walls().size();
            const bool a = v.walls_map() == "a";
            const bool ok = a ? (n == 300 && v.is_wall(10, 299) && !v.is_wall(20, 0))
                              : (v.walls_map() == "b" && n == 200 && v.is_wall(20, 199) && !v.is_wall(10, 0));
            if (!ok) ++torn;
            // The plain test, as planners call it, on the same thread.
            (void)(nav::is_wall(10, 5) || nav::is_wall(20, 5));
            reads.fetch_add(1);
        }
    });
    std::thread prover([&] {
        for (int i = 0; !done.load(); ++i) {
            nav::note_proven_walkable(i % 7, 1000);
            nav::walk_cost_map(0, 0, 3, 0.0);
        }
    });
    for (int i = 0; i < 200; ++i) nav::load_mapwall(i % 2 ? "a" : "b");
    while (reads.load() < 1000) std::this_thread::yield();
    done = true;
    reader.join();
    prover.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(nav::walls_map(), "a");
}

TEST_F(WallConcurrencyTest, ConcurrentAppendsAreNeverLost) {
    constexpr int kPerThread = 200;
    auto add = [](int x) {
        for (int y = 0; y < kPerThread; ++y) nav::walls().append({x, x, y, y});
    };
    std::thread t1(add, 1), t2(add, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(nav::walls().size(), 2u * kPerThread);
    EXPECT_TRUE(nav::is_wall(1, kPerThread - 1));
    EXPECT_TRUE(nav::is_wall(2, kPerThread - 1));
}

}  // namespace
}  // namespace corvel::testing
