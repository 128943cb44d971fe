// The lock-order check: ranked locks taken by one thread must rise in rank.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/lock_order.h"
#include "base/sync.h"
#include "shared_state/shared_state.h"

namespace corvel {
namespace {

using lock_order::Mode;
using lock_order::OrderError;
using lock_order::ScopedMode;

constexpr LockRank kLow{10, "low"};
constexpr LockRank kMid{20, "mid"};
constexpr LockRank kHigh{30, "high"};

// Three plain locks and one re-entrant lock per case, so no case sees another's leftovers.
struct Locks {
    Lock low{kLow};
    RLock mid{kMid};
    Lock high{kHigh};
    Lock high2{kHigh};
    Lock unranked;
};

enum class Op { take, take_timed, try_take, release };
struct Step {
    Op op;
    char lock;  // 'l' low, 'm' mid (re-entrant), 'h' high, 'H' a second high, 'u' unranked
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    int faulting_step;  // -1: no fault
};

bool apply(Locks& k, const Step& s) {
    auto run = [&](auto& lock) {
        switch (s.op) {
            case Op::take: return lock.acquire();
            case Op::take_timed: return lock.acquire(true, 0.01);
            case Op::try_take: return lock.acquire(false);
            case Op::release: lock.release(); return true;
        }
        return false;
    };
    switch (s.lock) {
        case 'l': return run(k.low);
        case 'm': return run(k.mid);
        case 'h': return run(k.high);
        case 'H': return run(k.high2);
        default: return run(k.unranked);
    }
}

// Gives back whatever a case still holds, highest first, so the next case starts clean.
void release_all(Locks& k) {
    for (Lock* l : {&k.high2, &k.high, &k.low})
        if (l->held_by_current_thread()) l->release();
    while (k.mid.held_by_current_thread()) k.mid.release();
    if (k.unranked.locked()) k.unranked.release();
}

TEST(LockOrder, FaultsExactlyWhenAThreadWaitsAgainstTheOrder) {
    ScopedMode raise{Mode::raise};
    const Case cases[] = {
        {"rising ranks", {{Op::take, 'l'}, {Op::take, 'm'}, {Op::take, 'h'}}, -1},
        {"falling ranks", {{Op::take, 'h'}, {Op::take, 'l'}}, 1},
        {"a timed wait counts as a wait", {{Op::take, 'h'}, {Op::take_timed, 'm'}}, 1},
        {"two locks of one rank", {{Op::take, 'h'}, {Op::take, 'H'}}, 1},
        {"a plain lock again by its holder, for ever", {{Op::take, 'l'}, {Op::take, 'l'}}, 1},
        {"a plain lock again by its holder, with a time-out", {{Op::take, 'l'}, {Op::take_timed, 'l'}}, -1},
        {"its own time-out excuses nothing else", {{Op::take, 'l'}, {Op::take, 'h'}, {Op::take_timed, 'l'}}, 2},
        {"re-entry under a higher lock", {{Op::take, 'm'}, {Op::take, 'h'}, {Op::take, 'm'}}, -1},
        {"re-entry after the outer hold ended is a new take",
         {{Op::take, 'm'}, {Op::release, 'm'}, {Op::take, 'h'}, {Op::take, 'm'}}, 3},
        {"release out of order, then rise again",
         {{Op::take, 'l'}, {Op::take, 'h'}, {Op::release, 'l'}, {Op::release, 'h'}, {Op::take, 'l'}, {Op::take, 'm'}},
         -1},
        {"the lower lock released first still leaves the higher one held",
         {{Op::take, 'l'}, {Op::take, 'h'}, {Op::release, 'l'}, {Op::take, 'l'}}, 3},
        {"a try never waits", {{Op::take, 'h'}, {Op::try_take, 'l'}}, -1},
        {"a tried lock counts as held", {{Op::try_take, 'h'}, {Op::take, 'm'}}, 1},
        {"unranked locks are not checked", {{Op::take, 'h'}, {Op::take, 'u'}, {Op::take, 'H'}}, 2},
    };
    for (const Case& c : cases) {
        Locks k;
        int faulted_at = -1;
        for (size_t i = 0; i < c.steps.size() && faulted_at < 0; ++i) {
            try {
                apply(k, c.steps[i]);
            } catch (const OrderError&) {
                faulted_at = static_cast<int>(i);
            }
        }
        EXPECT_EQ(faulted_at, c.faulting_step) << c.name;
        release_all(k);
        EXPECT_TRUE(lock_order::held_names().empty()) << c.name;
    }
}

TEST(LockOrder, TheFaultNamesBothLocksAndLeavesTheWantedOneFree) {
    ScopedMode raise{Mode::raise};
    Locks k;
    k.high.acquire();
    try {
        k.mid.acquire();
        ADD_FAILURE() << "no order fault";
    } catch (const OrderError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("waits for mid (rank 20)"), std::string::npos) << m;
        EXPECT_NE(m.find("while it holds high (rank 30)"), std::string::npos) << m;
    }
    EXPECT_FALSE(k.mid.locked());
    EXPECT_EQ(lock_order::held_names(), std::vector<std::string>{"high"});
    k.high.release();
}

TEST(LockOrder, ThreadsKeepTheirOwnHeldLocks) {
    ScopedMode raise{Mode::raise};
    Locks k;
    Event taken, done;
    std::thread other([&] {
        k.high.acquire();
        taken.set();
        done.wait(10.0);
        k.high.release();
    });
    ASSERT_TRUE(taken.wait(10.0));
    // This thread holds nothing: the other thread's high lock puts no limit on it.
    EXPECT_NO_THROW(k.low.acquire());
    EXPECT_NO_THROW(k.mid.acquire());
    k.mid.release();
    k.low.release();
    done.set();
    other.join();
}

TEST(LockOrder, APlainLockReleasedByAnotherThreadLeavesItsTakersList) {
    ScopedMode raise{Mode::raise};
    Locks k;
    k.high.acquire();
    std::thread([&] { k.high.release(); }).join();
    EXPECT_TRUE(lock_order::held_names().empty());
    EXPECT_NO_THROW(k.low.acquire());
    k.low.release();
}

TEST(LockOrder, OffChecksNothing) {
    ScopedMode off{Mode::off};
    Locks k;
    k.high.acquire();
    EXPECT_NO_THROW(k.low.acquire());
    EXPECT_TRUE(lock_order::held_names().empty());
    k.low.release();
    k.high.release();
}

// The declared order of the shared locks, as the flows take them.
TEST(LockOrder, SharedLocksRiseInTheOrderTheFlowsTakeThem) {
    ScopedMode raise{Mode::raise};
    namespace ss = shared_state;
    {
        std::lock_guard t(ss::typing_exclusive);
        std::lock_guard b(ss::bag_lock);
        std::lock_guard q(ss::query_lock);
        std::lock_guard i(ss::info_lock);
    }
    const std::pair<const char*, std::function<void()>> wrong[] = {
        {"query_lock under info_lock",
         [] {
             std::lock_guard i(ss::info_lock);
             std::lock_guard q(ss::query_lock);
         }},
        {"typing_exclusive under query_lock",
         [] {
             std::lock_guard q(ss::query_lock);
             std::lock_guard t(ss::typing_exclusive);
         }},
        {"bag_lock under query_lock",
         [] {
             std::lock_guard q(ss::query_lock);
             std::lock_guard b(ss::bag_lock);
         }},
    };
    for (const auto& [name, body] : wrong) EXPECT_THROW(body(), OrderError) << name;
    EXPECT_FALSE(ss::info_lock.locked());
    EXPECT_FALSE(ss::query_lock.locked());
}

}  // namespace
}  // namespace corvel
