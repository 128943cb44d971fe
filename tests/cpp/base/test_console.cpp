#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/sync.h"
#include "console_capture.h"

namespace corvel::console {
namespace {

using corvel::testing::ConsoleReset;
using corvel::testing::Fd1Capture;
using corvel::testing::RecordingSink;

thread_local bool tl_may_inline = false;

TEST(Console, WithoutSinkWritesStraightToFd1) {
    ConsoleReset reset;
    Fd1Capture cap;
    write("part");
    write("");
    print(" one");
    print("two");
    EXPECT_EQ(cap.finish(), "part one\ntwo\n");
}

TEST(Console, LargeTextReachesFd1Whole) {
    ConsoleReset reset;
    std::string big(20000, 'x');
    big += "\n";
    Fd1Capture cap;
    write(big);
    EXPECT_EQ(cap.finish(), big);
}

TEST(Console, SinkGetsEveryTextInOrderPerThreadOffTheCallersThread) {
    ConsoleReset reset;
    RecordingSink rec;
    set_sink(rec.sink());
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < 200; ++i) print(std::to_string(w) + ":" + std::to_string(i));
        });
    }
    for (auto& t : writers) t.join();
    ASSERT_TRUE(flush(10.0));
    // Each writer's lines arrive complete and in its own order.
    std::vector<std::vector<int>> per_writer(3);
    std::string all = rec.joined_untagged();
    size_t start = 0;
    for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = all.substr(start, nl - start);
        size_t colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        per_writer.at(std::stoul(line.substr(0, colon))).push_back(std::stoi(line.substr(colon + 1)));
    }
    EXPECT_EQ(start, all.size());
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    for (const auto& seq : per_writer) EXPECT_EQ(seq, expected);
    std::lock_guard lk(rec.m);
    for (auto id : rec.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// Lines of a burst are gathered into few deliveries; none may be left waiting for a flush, neither a
// line that comes while the drain thread gathers nor the first line after it has gone back to sleep.
TEST(Console, EveryLineOfABurstReachesTheSinkWithoutAFlush) {
    ConsoleReset reset;
    RecordingSink rec;
    set_sink(rec.sink());
    auto arrived = [&rec](const std::string& want) {
        for (int i = 0; i < 1000; ++i) {
            if (rec.joined_untagged() == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    std::string want;
    for (int i = 0; i < 50; ++i) {
        print("burst " + std::to_string(i));
        want += "burst " + std::to_string(i) + "\n";
    }
    ASSERT_TRUE(arrived(want)) << rec.joined_untagged();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // long past the gathering: asleep
    print("after the quiet");
    want += "after the quiet\n";
    EXPECT_TRUE(arrived(want)) << rec.joined_untagged();
}

TEST(Console, SinkRunsOneAtATimeAndMayWriteToTheConsoleItself) {
    ConsoleReset reset;
    std::atomic<int> inside{0}, most{0};
    RecordingSink rec;
    auto inner = rec.sink();
    set_sink([&](const std::string& text) {
        int now = ++inside;
        if (now > most) most = now;
        // Writing to the console from inside the sink: no console lock may be held here.
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            if (text.compare(start, 5, "echo:") != 0) write("echo:" + text.substr(start, nl + 1 - start));
        }
        inner(text);
        --inside;
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) writers.emplace_back([] { for (int i = 0; i < 50; ++i) print("x"); });
    for (auto& t : writers) t.join();
    ASSERT_TRUE(flush(10.0));
    ASSERT_TRUE(flush(10.0));  // the echoes were queued during the first batches
    EXPECT_EQ(most.load(), 1);
    std::string all = rec.joined_untagged();
    EXPECT_EQ(std::count(all.begin(), all.end(), 'x'), 2 * 150);
}

TEST(Console, FailingSinkFallsBackToFd1) {
    ConsoleReset reset;
    set_sink([](const std::string&) { throw std::runtime_error("stdout gone"); });
    Fd1Capture cap;
    print("still here");
    ASSERT_TRUE(flush(10.0));
    EXPECT_EQ(cap.finish(), "still here\n");
}

TEST(Console, InlineCallerDeliversItselfButNeverOvertakesTextOnItsWay) {
    ConsoleReset reset;
    RecordingSink rec;
    auto record = rec.sink();
    Event in_sink, open;
    std::atomic<bool> first{true};
    set_sink([&](const std::string& text) {
        if (first.exchange(false)) {
            in_sink.set();
            open.wait(10.0);  // the drain thread is busy delivering "a"
        }
        record(text);
    });
    set_inline_check([] { return tl_may_inline; });

    std::thread([] { write("a"); }).join();
    ASSERT_TRUE(in_sink.wait(10.0));
    tl_may_inline = true;
    write("b");  // must neither wait for the busy sink nor come out before "a"
    EXPECT_FALSE(flush());  // nor wait here: it may hold what the drain thread needs
    open.set();
    tl_may_inline = false;
    ASSERT_TRUE(flush(10.0));
    EXPECT_EQ(rec.joined_untagged(), "ab");

    tl_may_inline = true;
    write("c");  // nothing on its way: delivered before write returns, on this thread
    {
        std::lock_guard lk(rec.m);
        ASSERT_FALSE(rec.texts.empty());
        ASSERT_EQ(rec.texts.back(), "c");
        ASSERT_FALSE(rec.threads.empty());
        EXPECT_EQ(rec.threads.back(), std::this_thread::get_id());
    }
    tl_may_inline = false;
}

TEST(Console, DeliveryContextWrapsTheDrainThreadsWork) {
    ConsoleReset reset;
    RecordingSink rec;
    std::atomic<int> entered{0};
    thread_local bool tl_in_context = false;
    std::atomic<bool> all_in_context{true};
    set_delivery_context([&](const std::function<void()>& work) {
        ++entered;
        tl_in_context = true;
        work();
        tl_in_context = false;
    });
    auto inner = rec.sink();
    set_sink([&](const std::string& t) {
        if (!tl_in_context) all_in_context = false;
        inner(t);
    });
    std::thread([] { print("queued"); }).join();
    ASSERT_TRUE(flush(10.0));
    EXPECT_GE(entered.load(), 1);
    EXPECT_TRUE(all_in_context.load());
    EXPECT_EQ(rec.joined_untagged(), "queued\n");
}

TEST(Console, DeliverPendingRunsOnlyWhereTheSinkMayRun) {
    ConsoleReset reset;
    RecordingSink rec;
    Event entered, hold, left;
    // A context that never lets the drain thread at the queue until told, like a busy interpreter lock.
    set_delivery_context([&](const std::function<void()>& work) {
        entered.set();
        hold.wait(10.0);
        work();
        left.set();
    });
    set_sink(rec.sink());
    set_inline_check([] { return tl_may_inline; });
    std::thread([] { print("from a worker"); }).join();
    ASSERT_TRUE(entered.wait(10.0));
    deliver_pending();  // not allowed on this thread: nothing happens
    EXPECT_EQ(rec.joined_untagged(), "");
    tl_may_inline = true;
    deliver_pending();
    tl_may_inline = false;
    EXPECT_EQ(rec.joined_untagged(), "from a worker\n");
    hold.set();
    ASSERT_TRUE(left.wait(10.0));
    EXPECT_EQ(rec.joined_untagged(), "from a worker\n");  // nothing twice
}

// A call that released the host's lock returns while the drain thread is still writing text the call
// logged (its write let the lock go). The catch-up waits for that text, lock released, so the script's
// next print comes after it and no later line of the call lands inside that print.
TEST(Console, CatchUpWaitsForTheBatchInFlightBeforeTheCallerPrints) {
    ConsoleReset reset;
    std::mutex host_lock;  // stands in for the interpreter lock
    std::string out;       // what the host's stream received, written under host_lock
    Event in_write, write_done;
    std::atomic<bool> first{true};
    set_delivery_context([&](const std::function<void()>& work) {
        std::lock_guard g(host_lock);
        work();
    });
    set_sink([&](const std::string& text) {
        if (first.exchange(false)) {
            host_lock.unlock();  // a stream write that releases the lock for its system call
            in_write.set();
            write_done.wait(10.0);
            host_lock.lock();
        }
        out += text;
    });
    set_inline_check([] { return tl_may_inline; });

    print("first line of the call");  // no lock held: queued, taken by the drain thread
    ASSERT_TRUE(in_write.wait(10.0));
    print("second line of the call");  // queued behind the batch in flight
    host_lock.lock();                  // the call returns: lock taken again
    tl_may_inline = true;
    write_done.set();  // the drain thread's write is done; it needs the lock back to finish
    catch_up([&](const std::function<void()>& wait) {
        host_lock.unlock();
        wait();
        host_lock.lock();
    });
    out += "the script's print\n";  // holding the lock, as a print does between its pieces
    tl_may_inline = false;
    host_lock.unlock();
    ASSERT_TRUE(flush(10.0));
    std::lock_guard g(host_lock);
    EXPECT_EQ(out, "first line of the call\nsecond line of the call\nthe script's print\n");
}

// While another thread's line is unfinished the gate holds text back, from the drain thread and from
// an inline caller alike; the line's end lets it go at once.
TEST(Console, TextWaitsForTheLineGateAndGoesWhenTheLineEnds) {
    ConsoleReset reset;
    RecordingSink rec;
    set_sink(rec.sink());
    set_inline_check([] { return tl_may_inline; });
    std::atomic<double> hold{60.0};
    set_line_gate([&] { return hold.load(); });
    struct NoGate {
        ~NoGate() { set_line_gate(nullptr); }
    } no_gate;

    std::thread([] { print("from a worker"); }).join();
    tl_may_inline = true;
    print("from the host's thread");  // may run the sink here, but a line is under way elsewhere
    tl_may_inline = false;
    EXPECT_FALSE(flush(0.2));
    EXPECT_EQ(rec.joined_untagged(), "");
    line_ended();  // the gate still says wait: nothing goes
    EXPECT_FALSE(flush(0.2));
    hold = 0.0;
    line_ended();
    ASSERT_TRUE(flush(10.0));
    EXPECT_EQ(rec.joined_untagged(), "from a worker\nfrom the host's thread\n");
}

TEST(Console, RemovingTheSinkKeepsQueuedTextFirst) {
    ConsoleReset reset;
    Event hold, left;
    RecordingSink rec;
    auto inner = rec.sink();
    set_delivery_context([&](const std::function<void()>& work) {
        hold.wait(10.0);
        work();
        left.set();
    });
    set_sink(inner);
    std::thread([] { print("1"); }).join();
    set_sink(nullptr);
    Fd1Capture cap;
    print("2");  // behind "1", which now has no sink either
    hold.set();
    ASSERT_TRUE(flush(10.0));
    ASSERT_TRUE(left.wait(10.0));
    EXPECT_EQ(cap.finish(), "1\n2\n");
    EXPECT_EQ(rec.joined_untagged(), "");
}

// Host closing is one-way for the process: checked in a child process.
void closing_child() {
    RecordingSink rec;
    Event hold;
    set_delivery_context([&](const std::function<void()>& work) {
        hold.wait(0.5);
        work();
    });
    set_sink(rec.sink());
    Fd1Capture cap;
    std::thread([] { print("queued"); }).join();
    host_closing();  // queued text goes out now, to fd 1
    print("after");
    hold.set();
    flush(5.0);
    std::string out = cap.finish();
    bool ok = is_host_closing() && out == "queued\nafter\n" && rec.joined_untagged().empty() && flush(0);
    std::_Exit(ok ? 0 : 1);
}

TEST(ConsoleDeathTest, HostClosingSendsEverythingToFd1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(closing_child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvel::console
