#include "shared_state/shared_state.h"
#include "base/state_resets.h"
#include "shared_state/game_recovery.h"
#include "shared_state/pause_holders.h"

#include <atomic>
#include <mutex>

#include "base/clock.h"
#include "base/thread_os.h"

namespace corvel::shared_state {

ThreadIdent current_thread_ident() { return static_cast<ThreadIdent>(threads::os::current_ident()); }

// Created in this order at load, never destroyed.
Lock& info_lock = *new Lock(lock_ranks::info_lock);
RLock& query_lock = *new RLock(lock_ranks::query_lock);
RLock& bag_lock = *new RLock(lock_ranks::bag_lock);
Lock& typing_exclusive = *new Lock(lock_ranks::typing_exclusive);
Event& suppress_focus_pause = *[] {
    auto* e = new Event;
    e->set();
    return e;
}();
Event& game_disconnected = *new Event;
Event& login_in_progress = *new Event;
Event& pause_background = *new Event;

namespace {

// No thread has identity 0 (pthread_t is a pointer, Windows thread ids are never 0).
constexpr ThreadIdent kNoThread = 0;

struct PauseState {
    std::mutex lock;  // guards everything below, and every set/clear of pause_background done here
    int depth = 0;
    std::map<ThreadIdent, int> threads;
};

PauseState& pause = *new PauseState;
std::atomic<ThreadIdent> login_ident{kNoThread};
std::atomic<double> menu_flow_ended{0.0};

// Caller holds pause.lock.
void note_flow_ended_locked() { menu_flow_ended.store(clock::monotonic()); }

}  // namespace

std::optional<ThreadIdent> login_thread_ident() {
    const ThreadIdent id = login_ident.load();
    if (id == kNoThread) return std::nullopt;
    return id;
}

void set_login_thread_ident(std::optional<ThreadIdent> ident) { login_ident.store(ident.value_or(kNoThread)); }

bool login_walk_is_mine() {
    if (!login_in_progress.is_set()) return false;
    const ThreadIdent holder = login_ident.load();
    return holder != kNoThread && holder == current_thread_ident();
}

void reset_run_state() {
    {
        std::lock_guard g(pause.lock);
        pause.depth = 0;
        pause.threads.clear();
        pause_background.clear();
    }
    game_disconnected.clear();
    login_in_progress.clear();
    suppress_focus_pause.set();
}

void BackgroundPause::begin() {
    const ThreadIdent me = current_thread_ident();
    std::lock_guard g(pause.lock);
    pause.depth += 1;
    pause.threads[me] += 1;
    pause_background.set();
}

void BackgroundPause::end() {
    const ThreadIdent me = current_thread_ident();
    std::lock_guard g(pause.lock);
    pause.depth -= 1;
    // An end on a thread without shares still lowers the total (an unbalanced end).
    if (auto it = pause.threads.find(me); it != pause.threads.end()) {
        if (--it->second <= 0) pause.threads.erase(it);
    }
    if (pause.depth <= 0) {
        // Whatever else is still counted, the pause is over: never leave it set with no holder.
        pause.depth = 0;
        pause.threads.clear();
        pause_background.clear();
        note_flow_ended_locked();
    }
}

BackgroundPause::BackgroundPause() { begin(); }
BackgroundPause::~BackgroundPause() { end(); }

bool background_paused_by_others() {
    const ThreadIdent me = current_thread_ident();
    std::lock_guard g(pause.lock);
    if (pause.depth <= 0) return false;
    const auto it = pause.threads.find(me);
    return pause.depth > (it == pause.threads.end() ? 0 : it->second);
}

int release_my_background_pause() {
    const ThreadIdent me = current_thread_ident();
    std::lock_guard g(pause.lock);
    int mine = 0;
    if (auto it = pause.threads.find(me); it != pause.threads.end()) {
        mine = it->second;
        pause.threads.erase(it);
    }
    if (mine != 0) {
        pause.depth -= mine;
        // A parked flow has not ended: no end time, and other threads keep their entries.
        if (pause.depth <= 0) {
            pause.depth = 0;
            pause_background.clear();
        }
    }
    return mine;
}

void restore_background_pause(int mine) {
    // Only a count that release handed out means anything; 0 (and a nonsensical negative) is a no-op.
    if (mine <= 0) return;
    const ThreadIdent me = current_thread_ident();
    std::lock_guard g(pause.lock);
    pause.depth += mine;
    pause.threads[me] += mine;
    pause_background.set();
}

std::optional<double> seconds_since_menu_flow() {
    const double ended = menu_flow_ended.load();
    if (ended == 0.0) return std::nullopt;
    const double since = clock::monotonic() - ended;
    return since > 0.0 ? since : 0.0;
}

CORVEL_HOOK(game_recovering_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_enabled_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_and_login_hook, bool(bool), [](bool) { return false; })
CORVEL_HOOK(restart_now_hook, bool(), [] { return false; })
CORVEL_HOOK(kill_cooldown_active_hook, bool(), [] { return false; })
CORVEL_HOOK(read_silence_is_network_hook, bool(SilenceWatchState&, double), [](SilenceWatchState&, double) { return false; })

bool game_recovering() {
    try {
        return game_recovering_hook()();
    } catch (const std::exception&) {  // a question that cannot be answered stops nothing
        return false;
    }
}

namespace {
std::atomic<double>& stood_up() {
    static auto& t = *new std::atomic<double>(0.0);  // read by daemon threads during exit
    return t;
}
}  // namespace

double stood_up_at() { return stood_up().load(); }
void note_stood_up() { stood_up().store(clock::monotonic()); }

namespace {
void forget_stood_up() { stood_up().store(0.0); }
}  // namespace
// A run's idle clocks start with the run; a test's with its own clock.
CORVEL_STATE_RESETS("shared_state", forget_stood_up, forget_stood_up)

namespace detail {

void note_menu_flow_ended() {
    std::lock_guard g(pause.lock);
    note_flow_ended_locked();
}

int pause_depth() {
    std::lock_guard g(pause.lock);
    return pause.depth;
}

std::map<ThreadIdent, int> pause_threads() {
    std::lock_guard g(pause.lock);
    return pause.threads;
}

double menu_flow_ended_time() { return menu_flow_ended.load(); }

void forget_menu_flow_ended() {
    std::lock_guard g(pause.lock);
    menu_flow_ended.store(0.0);
}

}  // namespace detail

CORVEL_STATE_RESETS("shared_state", reset_run_state, detail::forget_menu_flow_ended)
// The login walk names its thread while it runs; one a test cut short leaves its name behind.
CORVEL_STATE_RESETS("shared_state", nullptr, [] { set_login_thread_ident(std::nullopt); })

}  // namespace corvel::shared_state
