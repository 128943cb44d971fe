#include "base/lock_order.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "base/threads.h"

namespace corvel::lock_order {

namespace detail {

struct Held {
    const void* lock;
    LockRank rank;
};

struct HeldList {
    std::mutex mu;  // leaf: the owner reads it, a releasing thread may write it
    std::vector<Held> held;  // oldest first
};

}  // namespace detail

namespace {

using detail::HeldList;
using detail::HeldListPtr;

constexpr int kUnknown = -1;
// state kept: read once from the environment
std::atomic<int> g_mode{kUnknown};  // constant-initialised: safe for locks taken during static init

int mode_from_environment() {
    const char* v = std::getenv("CORVEL_LOCK_ORDER");
    const int m = v != nullptr && std::strcmp(v, "1") == 0 ? static_cast<int>(Mode::abort) : static_cast<int>(Mode::off);
    int expected = kUnknown;
    g_mode.compare_exchange_strong(expected, m, std::memory_order_relaxed);
    return g_mode.load(std::memory_order_relaxed);
}

int current_mode() noexcept {
    const int m = g_mode.load(std::memory_order_relaxed);
    return m != kUnknown ? m : mode_from_environment();
}

// Owned by the thread and by every lock it holds. Once the thread's own reference is gone (its
// thread-local objects are being destroyed, the main thread's at exit) the thread is not checked.
struct ThreadHeld {
    HeldListPtr list = std::make_shared<HeldList>();
    ~ThreadHeld() { gone = true; }
    static thread_local bool gone;  // trivially destructible: readable to the thread's very end
};
thread_local bool ThreadHeld::gone = false;

HeldList* this_thread_list(HeldListPtr* share = nullptr) {
    if (ThreadHeld::gone) return nullptr;
    thread_local ThreadHeld t;
    if (share) *share = t.list;
    return t.list.get();
}

[[noreturn]] void fault(const std::string& message) {
    if (current_mode() == static_cast<int>(Mode::raise)) throw OrderError(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string names_of(const std::vector<detail::Held>& held) {
    std::string out;
    for (const auto& h : held) {
        if (!out.empty()) out += ", ";
        out += h.rank.name;
    }
    return out;
}

}  // namespace

void set_mode(Mode mode) { g_mode.store(static_cast<int>(mode), std::memory_order_relaxed); }

Mode mode() { return static_cast<Mode>(current_mode()); }

std::vector<std::string> held_names() {
    std::vector<std::string> names;
    HeldList* list = this_thread_list();
    if (!list) return names;
    std::lock_guard g(list->mu);
    for (const auto& h : list->held) names.emplace_back(h.rank.name);
    return names;
}

namespace detail {

bool checking() noexcept { return current_mode() != static_cast<int>(Mode::off); }

void check_before_wait(const void* lock, const LockRank& rank, bool timed) {
    HeldList* list = this_thread_list();
    if (!list) return;
    std::string message;
    {
        std::lock_guard g(list->mu);
        for (const Held& h : list->held) {
            if (h.rank.level < rank.level) continue;
            if (timed && h.lock == lock) continue;  // its own holder, and the time-out ends the wait
            const std::string what = h.lock == lock ? "again while it holds it" : std::string("while it holds ") + h.rank.name;
            message = "lock order fault: thread " + threads::current_name() + " waits for " + rank.name + " (rank " +
                      std::to_string(rank.level) + ") " + what + " (rank " + std::to_string(h.rank.level) +
                      "); held: " + names_of(list->held);
            break;
        }
    }
    if (!message.empty()) fault(message);
}

HeldListPtr note_taken(const void* lock, const LockRank& rank) {
    HeldListPtr share;
    HeldList* list = this_thread_list(&share);
    if (!list) return nullptr;
    std::lock_guard g(list->mu);
    list->held.push_back({lock, rank});
    return share;
}

void forget(const HeldListPtr& list, const void* lock) noexcept {
    if (!list) return;
    std::lock_guard g(list->mu);
    auto& held = list->held;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->lock == lock) {
            held.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace detail

}  // namespace corvel::lock_order
