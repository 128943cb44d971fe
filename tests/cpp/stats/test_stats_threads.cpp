// Notes arrive from the combat worker, the speech push thread, run control and the farm script at
// once, while the heartbeat and the self-check read: no note is lost and no reader sees half a record.
// (The ThreadSanitizer run of this binary checks the locking itself.)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "stats/record_state.h"
#include "stats/stats.h"

namespace corvel::testing {

namespace {

TEST(StatsThreads, NotesFromFourThreadsWhileReadersRunAreAllCounted) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 2000;
    stats::detail::forget_record();
    stats::reset();
    std::atomic<bool> writing{true};
    std::atomic<long long> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (writing.load()) {
                const auto r = stats::record();
                // A copy is whole: the last kill is the newest kill time.
                if (r && !r->kill_times.empty()) {
                    EXPECT_EQ(r->last_kill, r->kill_times.back());
                }
                (void)stats::recent_rate();
                (void)stats::farming_seconds();
                (void)stats::last_kill_age();
                (void)stats::value_summary();
                (void)stats::kills();
                ++reads;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            const std::string item = w % 2 ? "arnebia" : "primary focus";
            for (int i = 0; i < kRounds; ++i) {
                stats::note_kill(i % 4 == 3);
                stats::note_gold(1);
                stats::note_drop(item);
                stats::note_unknown_item("thing " + std::to_string(i % 8));
                stats::note_paused(i % 2 == 0);
                stats::note_restock_trip(i % 2 == 1);
                stats::note_chest();
                stats::set_result("writer " + std::to_string(w));
                stats::add_result_note("note " + std::to_string(i % 5));
            }
        });
    }
    for (auto& t : writers) t.join();
    writing = false;
    for (auto& t : readers) t.join();

    const auto r = stats::record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kills, kWriters * kRounds * 3 / 4);
    EXPECT_EQ(r->gone, kWriters * kRounds / 4);
    EXPECT_EQ(r->gold, kWriters * kRounds);
    EXPECT_EQ(r->chests, kWriters * kRounds);
    EXPECT_EQ(r->drops->get("arnebia") + r->drops->get("primary focus"), kWriters * kRounds);
    EXPECT_EQ(r->unknown_items->items().size(), 8u);
    EXPECT_EQ(r->result_notes->size(), 5u);
    EXPECT_EQ(r->result.rfind("writer ", 0), 0u);
    EXPECT_GT(reads.load(), 0);
    stats::detail::forget_record();
}

}  // namespace

}  // namespace corvel::testing
