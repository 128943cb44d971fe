// The shared entity snapshot: age test, what a fill reports to the read gate, failures cached like
// answers, gate refusals, one read for many readers, and the NPC recorder fed once per fill.
#include <atomic>
#include <thread>

#include "base/sync.h"
#include "patrol/patrol.h"
#include "patrol/vision_hooks.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class SnapshotCacheTest : public VisionTest {};

TEST_F(SnapshotCacheTest, ANonBlockingReaderNeverReadsAndIsServedOnlyAFreshEnoughEntry) {
    in_view({{-1, 8, 50, 101000, 100000, "Bog Rat"}});
    EXPECT_EQ(pt::snap_cached(2.0, false), nullptr);
    EXPECT_EQ(mobsnaps, 0);
    EXPECT_TRUE(purposes.empty()) << "a non-blocking reader does not ask the gate";
    auto filled = pt::snap_cached(0.3);
    ASSERT_NE(filled, nullptr);
    clock_->advance(1.5);
    EXPECT_EQ(pt::snap_cached(2.0, false), filled);
    EXPECT_EQ(pt::snap_cached(1.0, false), nullptr);
    EXPECT_EQ(mobsnaps, 1);
}

TEST_F(SnapshotCacheTest, AnEntryExactlyMaxAgeOldIsServedAndOneAJotOlderIsReadAgain) {
    in_view({});
    struct Case {
        double age;
        int reads_after;
    } cases[] = {{0.45, 1}, {0.46, 2}};
    for (const auto& c : cases) {
        pt::reset_snap_cache();
        mobsnaps = 0;
        auto first = pt::snap_cached(0.45);
        clock_->advance(c.age);
        auto second = pt::snap_cached(0.45);
        EXPECT_EQ(mobsnaps, c.reads_after) << c.age;
        EXPECT_EQ(second == first, c.reads_after == 1) << c.age;
    }
}

TEST_F(SnapshotCacheTest, EachReplyReportsToTheGateAsItShould) {
    struct Case {
        std::optional<std::string> reply;
        bool snapshot;
        std::vector<bool> reported;
    } cases[] = {
        {mobsnap_reply(1000, 1000, {}), true, {true}},
        {"BUSY", false, {}},  // the game was rewriting its list: neither success nor failure
        {"NOWIN", false, {false}},
        {std::nullopt, false, {false}},
        {"SELF\x02x\x02" "1", false, {false}},
    };
    for (const auto& c : cases) {
        pt::reset_snap_cache();
        reported.clear();
        reply = c.reply;
        EXPECT_EQ(pt::snap_cached() != nullptr, c.snapshot) << c.reply.value_or("<failed>");
        EXPECT_EQ(reported, c.reported) << c.reply.value_or("<failed>");
    }
}

TEST_F(SnapshotCacheTest, AFailedReadIsServedAsUnknownUntilItIsOlderThanTheReadersMaxAge) {
    reply = "NOWIN";
    EXPECT_EQ(pt::snap_cached(0.15), nullptr);
    reply = mobsnap_reply(1000, 1000, {});
    clock_->advance(0.1);
    EXPECT_EQ(pt::snap_cached(0.15), nullptr);
    clock_->advance(0.1);
    EXPECT_EQ(pt::snap_cached(1.0), nullptr) << "a longer max_age keeps the failure longer";
    EXPECT_EQ(mobsnaps, 1);
    EXPECT_NE(pt::snap_cached(0.15), nullptr);
    EXPECT_EQ(mobsnaps, 2);
}

TEST_F(SnapshotCacheTest, AGateRefusalReadsNothingAndLeavesTheOlderSnapshotForLongerMaxAges) {
    in_view({});
    auto old = pt::snap_cached(0.3);
    clock_->advance(1.0);
    gate_open = false;
    reported.clear();
    EXPECT_EQ(pt::snap_cached(0.5), nullptr);
    EXPECT_EQ(mobsnaps, 1);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(pt::snap_cached(20.0), old) << "a 20 s reader takes what a 0.5 s reader refused";
}

TEST_F(SnapshotCacheTest, ThePurposeGoesToTheGateUnchanged) {
    in_view({});
    pt::snap_cached(0.3, true, "npcfind");
    pt::reset_snap_cache();
    pt::snap_cached(0.3);
    EXPECT_EQ(purposes, (std::vector<std::string>{"npcfind", "mobsnap"}));
}

TEST_F(SnapshotCacheTest, AReadThatRaisesIsAFailedRead) {
    seams_.install(agentlink::mobsnap_reply_hook(),
                   []() -> std::optional<std::string> { throw std::runtime_error("socket gone"); });
    EXPECT_EQ(pt::snap_cached(), nullptr);
    EXPECT_EQ(reported, std::vector<bool>{false});
}

TEST_F(SnapshotCacheTest, ReadersArrivingTogetherShareOneReadAndOneObject) {
    in_view({{-1, 8, 50, 101000, 100000, "Bog Rat"}});
    Event in_read, release, all_at_the_lock;
    std::atomic<int> at_the_lock{0};
    // Every reader has found the entry stale and heads for the fill lock before the fill may end, so
    // each of the five late ones waits on it and must take the first one's result after it.
    seams_.install(pt::detail::fill_wait_hook(), [&] {
        if (++at_the_lock == 6) all_at_the_lock.set();
    });
    during_read = [&] {
        in_read.set();
        release.wait(10.0);
    };
    std::vector<std::shared_ptr<wire::EntitySnapshot>> got(6);
    std::vector<std::thread> readers;
    readers.emplace_back([&] { got[0] = pt::snap_cached(0.15); });
    ASSERT_TRUE(in_read.wait(10.0));
    for (int i = 1; i < 6; ++i) readers.emplace_back([&, i] { got[i] = pt::snap_cached(0.15); });
    const bool waited = all_at_the_lock.wait(10.0);
    // While the fill holds its lock, a non-blocking reader answers at once.
    EXPECT_EQ(pt::snap_cached(0.15, false), nullptr);
    release.set();
    EXPECT_TRUE(waited) << "only " << at_the_lock << " readers reached the fill lock";
    for (auto& t : readers) t.join();
    EXPECT_EQ(mobsnaps, 1);
    ASSERT_NE(got[0], nullptr);
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST_F(SnapshotCacheTest, TheNpcRecorderSeesEveryGoodFillOnceAndNothingElse) {
    int fed = 0;
    seams_.install(pt::npc_observe_hook(), [&](const wire::EntitySnapshot&) { ++fed; });
    in_view({});
    pt::snap_cached(0.3);
    pt::snap_cached(0.3);
    EXPECT_EQ(fed, 1) << "a cache hit feeds nobody";
    clock_->advance(1.0);
    reply = "NOWIN";
    pt::snap_cached(0.3);
    EXPECT_EQ(fed, 1) << "a failed fill feeds nobody";
    seams_.install(pt::npc_observe_hook(), [&](const wire::EntitySnapshot&) {
        ++fed;
        throw std::runtime_error("recorder broke");
    });
    in_view({});
    clock_->advance(1.0);
    EXPECT_NE(pt::snap_cached(0.3), nullptr) << "a failing recorder costs the reader nothing";
    EXPECT_EQ(fed, 2);
}

TEST_F(SnapshotCacheTest, TheResetMakesTheNextBlockingReaderRead) {
    in_view({});
    pt::snap_cached(5.0);
    pt::reset_snap_cache();
    EXPECT_EQ(pt::snap_cached(5.0, false), nullptr);
    pt::snap_cached(5.0);
    EXPECT_EQ(mobsnaps, 2);
}

TEST_F(SnapshotCacheTest, WalkingAsksTheSharedCacheWithoutEverReading) {
    pt::install_hooks();
    in_view({{-1, 8, 50, 101000, 100000, "Bog Rat"}});
    EXPECT_EQ(nav::snap_cached_hook()(2.0, false, "mobsnap"), nullptr);
    pt::snap_cached(0.3);
    auto seen = nav::snap_cached_hook()(2.0, false, "mobsnap");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->mobs.size(), 1u);
    EXPECT_EQ(mobsnaps, 1);
    nav::snap_cached_hook().set({});
}

}  // namespace
}  // namespace corvel::testing
