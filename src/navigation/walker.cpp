#include "navigation/walker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "shared_state/abort_pump.h"

namespace corvel::navigation {

namespace {

constexpr double WAIT_SLICE = 0.1;

struct WalkerState {
    std::mutex m;  // leaf: held for the owner fields only
    std::condition_variable freed;
    std::thread::id owner;
    int depth = 0;
};

WalkerState& walker_state() {
    // state kept: who walks now: free again when each walk ends
    static WalkerState& s = *new WalkerState;  // never destroyed: a walk may still end during exit
    return s;
}

// Takes the turn at `depth` once nobody else has it; false when `wait` ran out first.
bool take(int depth, double wait) {
    WalkerState& s = walker_state();
    const auto me = std::this_thread::get_id();
    using Clock = std::chrono::steady_clock;
    const bool forever = wait < 0;
    const auto deadline = Clock::now() + clock::real_span(forever ? 0.0 : wait);
    for (;;) {
        {
            std::unique_lock lk(s.m);
            if (s.owner == me) {
                s.depth += depth;
                return true;
            }
            if (s.owner == std::thread::id{}) {
                s.owner = me;
                s.depth = depth;
                return true;
            }
            if (!forever && Clock::now() >= deadline) return false;
            s.freed.wait_for(lk, std::chrono::duration<double>(WAIT_SLICE));
            if (s.owner == std::thread::id{}) continue;
        }
        shared_state::check_abort();  // outside the lock: the pump may hold this thread for a while
    }
}

void give(int depth) {
    WalkerState& s = walker_state();
    {
        std::lock_guard lk(s.m);
        if (s.owner != std::this_thread::get_id()) return;
        s.depth -= depth;
        if (s.depth > 0) return;
        s.depth = 0;
        s.owner = {};
    }
    s.freed.notify_all();
}

}  // namespace

WalkerTurn::WalkerTurn(double wait) : held_(take(1, wait)) {}

WalkerTurn::~WalkerTurn() {
    if (held_) give(1);
}

int hand_over_walker_turn() {
    WalkerState& s = walker_state();
    int depth = 0;
    {
        std::lock_guard lk(s.m);
        if (s.owner != std::this_thread::get_id()) return 0;
        depth = s.depth;
        s.depth = 0;
        s.owner = {};
    }
    s.freed.notify_all();
    return depth;
}

void take_back_walker_turn(int depth) {
    if (depth > 0) (void)take(depth, -1.0);
}

bool walker_turn_is_mine() {
    std::lock_guard lk(walker_state().m);
    return walker_state().owner == std::this_thread::get_id();
}

bool walker_turn_taken() {
    std::lock_guard lk(walker_state().m);
    return walker_state().owner != std::thread::id{};
}

}  // namespace corvel::navigation
