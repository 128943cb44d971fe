// Held keys: one key-down at once, then repeated key-downs until the key is released. One long-lived
// hold thread serves every held key: each key's repeater is an entry of its schedule, due first
// REPEAT_DELAY after the hold and then REPEAT_EVERY after the return of its previous repeat. Keys
// held together take turns on that thread, so a slow delivery of one delays the others' repeats
// rather than piling them up.
//
// Locks, never two of the first three held at once (the hold thread's schedule lock is a leaf, taken
// only around schedule operations, never across a key event):
// - held_mu: the held set, around set operations only;
// - repeat_mu: the repeater registry and the lock maps, around map operations only;
// - a key's guard lock: across exactly one key event of that key (a repeat, or the key-up of a release);
// - a key's transition lock, taken first: makes "record the key and start its repeater" (keydown) and
//   "forget the key and stop its repeater" (keyup and the releases) indivisible per key. Without it a
//   keyup on another thread could run between a keydown's record and its repeater start, and the
//   repeater would go on sending key-downs for a key that is no longer held, out of reach of
//   release_all. It may be held across a key event (the guard lock is taken inside it, never the
//   other way round).
#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/text.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"

namespace corvel::keyboard {

namespace {

using MutexPtr = std::shared_ptr<Lock>;  // ranked: see base/lock_ranks.h
using StopPtr = std::shared_ptr<Event>;

struct HeldState {
    std::mutex held_mu;
    std::set<std::string> held;  // names exactly as the callers passed them

    std::mutex repeat_mu;
    std::map<std::string, StopPtr> repeat_stop;
    std::map<std::string, MutexPtr> guard_locks;       // never removed
    std::map<std::string, MutexPtr> transition_locks;  // never removed
    std::map<std::string, MutexPtr> holder_locks;      // never removed

    std::mutex holders_mu;  // leaf: the holder table only
    std::map<std::string, std::set<std::string>> holders;  // a held key's holders, "" the unnamed one
};

HeldState& st() {
    static HeldState& s = *new HeldState;
    return s;
}

MutexPtr lock_for(std::map<std::string, MutexPtr>& table, const std::string& key, const LockRank& rank) {
    HeldState& s = st();
    std::lock_guard g(s.repeat_mu);
    auto& slot = table[key];
    if (!slot) slot = std::make_shared<Lock>(rank);
    return slot;
}

MutexPtr repeat_lock_for(const std::string& key) { return lock_for(st().guard_locks, key, lock_ranks::key_guard); }
MutexPtr transition_lock_for(const std::string& key) {
    return lock_for(st().transition_locks, key, lock_ranks::key_transition);
}
MutexPtr holder_lock_for(const std::string& key) { return lock_for(st().holder_locks, key, lock_ranks::key_holders); }

// Takes `holder` off the key; true when another holder still holds it.
bool drop_holder(const std::string& key, const std::string& holder) {
    HeldState& s = st();
    std::lock_guard g(s.holders_mu);
    auto it = s.holders.find(key);
    if (it == s.holders.end()) return false;
    it->second.erase(holder);
    if (!it->second.empty()) return true;
    s.holders.erase(it);
    return false;
}

void drop_all_holders(const std::string& key) {
    HeldState& s = st();
    std::lock_guard g(s.holders_mu);
    s.holders.erase(key);
}

using Steady = std::chrono::steady_clock;

Steady::duration seconds(double s) { return clock::real_span(s); }

// One held key's repeater: its own stop signal, the key's guard lock and code, when it is due, and
// whose key it is (the repeats of a key an errand held stop when a death or a relaunch overtakes it).
struct Repeater {
    StopPtr stop;
    MutexPtr guard;
    int code;
    Steady::time_point due;
    shared_state::KeySource holder;
    detail::KeyDoor door;  // the first key-down's: the repeats go the same way
};

struct HoldThread {
    std::mutex mu;  // leaf: the schedule only
    std::condition_variable wake;
    std::vector<std::shared_ptr<Repeater>> schedule;  // a stopped entry is dropped at the next look
    bool started = false;
};

HoldThread& hold_thread() {
    // state kept: the repeat thread and its schedule, which a released key leaves
    static HoldThread& h = *new HoldThread;
    return h;
}

// One repeat key-down, under the key's guard lock. False when the repeater has ended: stopped, or
// its press failed (a failed repeat ends its repeater silently, by design; the key stays recorded as
// held, without further repeats).
bool repeat_once(const Repeater& r) {
    std::lock_guard g(*r.guard);
    if (r.stop->is_set()) return false;
    try {
        detail::press_vk_as(r.holder, r.code, true, r.door);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {  // whatever ends one key's repeats must not end the thread that serves them all
        r.stop->set();
        return false;
    }
    return true;
}

// Waits for the earliest due repeater; the caller holds the schedule lock.
std::shared_ptr<Repeater> next_due(HoldThread& h, std::unique_lock<std::mutex>& lk) {
    for (;;) {
        std::erase_if(h.schedule, [](const std::shared_ptr<Repeater>& r) { return r->stop->is_set(); });
        if (h.schedule.empty()) {
            h.wake.wait(lk);
            continue;
        }
        const auto earliest = *std::min_element(h.schedule.begin(), h.schedule.end(),
                                                [](const auto& a, const auto& b) { return a->due < b->due; });
        if (Steady::now() >= earliest->due) return earliest;
        h.wake.wait_until(lk, earliest->due);
    }
}

void hold_body() {
    HoldThread& h = hold_thread();
    struct Ended {  // only a forced exit ends it; the next hold then starts a new one
        HoldThread& h;
        ~Ended() {
            std::lock_guard lk(h.mu);
            h.started = false;
        }
    } ended{h};
    for (;;) {
        std::shared_ptr<Repeater> r;
        {
            std::unique_lock lk(h.mu);
            r = next_due(h, lk);
        }
        const bool goes_on = repeat_once(*r);
        std::lock_guard lk(h.mu);
        if (goes_on)
            r->due = Steady::now() + seconds(REPEAT_EVERY);  // from the return of this delivery
        else
            r->stop->set();  // dropped at the next look
    }
}

void schedule_repeater(std::shared_ptr<Repeater> r) {
    HoldThread& h = hold_thread();
    std::lock_guard lk(h.mu);
    h.schedule.push_back(std::move(r));
    h.wake.notify_one();
    if (h.started) return;
    threads::start_daemon("corvel-hold", hold_body);  // throws when the system refuses a thread
    h.started = true;
}

void start_repeating(const std::string& key, int code, const shared_state::KeySource& holder, detail::KeyDoor door) {
    auto stop = std::make_shared<Event>();
    const auto due = Steady::now() + seconds(REPEAT_DELAY);
    MutexPtr guard = repeat_lock_for(key);  // looked up before repeat_mu is taken below
    {
        HeldState& s = st();
        std::lock_guard g(s.repeat_mu);
        auto& slot = s.repeat_stop[key];
        if (slot) slot->set();  // the previous repeater of this name ends at its next check
        slot = stop;
    }
    schedule_repeater(std::make_shared<Repeater>(Repeater{stop, guard, code, due, holder, door}));
}

void stop_repeating(const std::string& key) {
    StopPtr stop;
    {
        HeldState& s = st();
        std::lock_guard g(s.repeat_mu);
        auto it = s.repeat_stop.find(key);
        if (it == s.repeat_stop.end()) return;
        stop = std::move(it->second);
        s.repeat_stop.erase(it);
    }
    stop->set();
}

// Stops the key's repeater and sends its key-up under the guard lock; the caller holds the key's
// transition lock and has taken the name out of the held set.
void stop_and_release(const std::string& key) {
    stop_repeating(key);
    MutexPtr guard = repeat_lock_for(key);
    std::lock_guard g(*guard);
    press_vk(vk(key), false);
}

// Key-ups under way: a key taken out of the held set whose key-up has not gone yet. The close of a
// run lists the held set, so it would not see such a key, and it must not close the agent link
// before that key-up went through it (a key-up past the agent leaves the key down in the game).
struct ReleasesUnderWay {
    std::mutex mu;  // leaf: nothing else is taken while it is held
    std::condition_variable done;
    int count = 0;
};

ReleasesUnderWay& under_way() {
    // state kept: a count of releases in flight, back to 0 when each ends
    static ReleasesUnderWay& r = *new ReleasesUnderWay;
    return r;
}

// Counts one release from before its key leaves the held set to after its key-up went.
class ReleaseUnderWay {
public:
    ReleaseUnderWay() {
        std::lock_guard g(under_way().mu);
        ++under_way().count;
    }
    ~ReleaseUnderWay() {
        ReleasesUnderWay& r = under_way();
        std::lock_guard g(r.mu);
        if (--r.count == 0) r.done.notify_all();
    }
    ReleaseUnderWay(const ReleaseUnderWay&) = delete;
    ReleaseUnderWay& operator=(const ReleaseUnderWay&) = delete;
};

// False when releases were still under way at the deadline.
bool wait_for_releases(std::chrono::steady_clock::time_point deadline) {
    ReleasesUnderWay& r = under_way();
    std::unique_lock g(r.mu);
    return r.done.wait_until(g, deadline, [&] { return r.count == 0; });
}

bool forget(const std::string& key) {
    HeldState& s = st();
    std::lock_guard g(s.held_mu);
    return s.held.erase(key) != 0;
}

enum class Whose { everyone, unnamed_only };

// Releases each name of `names` that is still held, each one indivisibly; one name's failure never
// stops the others. With Whose::unnamed_only a name a named holder still holds only loses its unnamed
// hold and stays down. Returns the names it took out of the held set, in the order given.
std::vector<std::string> release_names(const std::vector<std::string>& names, Whose whose = Whose::everyone) {
    std::vector<std::string> released;
    for (const std::string& key : names) {
        MutexPtr holder_lock = holder_lock_for(key);
        std::lock_guard h(*holder_lock);
        if (whose == Whose::unnamed_only) {
            if (drop_holder(key, "")) continue;
        } else {
            drop_all_holders(key);
        }
        MutexPtr transition = transition_lock_for(key);
        std::lock_guard t(*transition);
        ReleaseUnderWay counted;
        if (!forget(key)) continue;  // released meanwhile by another thread
        released.push_back(key);
        try {
            stop_and_release(key);
        } catch (const std::exception&) {
            quiet_error_here("keyboard", "release a held key");  // the next name is still released
        }
    }
    return released;
}

}  // namespace

const std::vector<std::string>& movement_keys() {
    static const auto& k = *new std::vector<std::string>{"w", "a", "s", "d"};
    return k;
}

namespace {

void keydown_now(const std::string& key) {
    MutexPtr transition = transition_lock_for(key);
    std::lock_guard t(*transition);
    // A death or a relaunch overtook the holder: nothing is held and no key-down goes.
    const shared_state::KeySource holder = shared_state::key_source_here();
    if (detail::key_down_refused(holder, vk_lookup(text::strip(text::lower(key))).value_or(0))) return;
    {
        HeldState& s = st();
        std::lock_guard g(s.held_mu);
        // The run is closing (a stop or the process's end): a thread that still walks or fights must
        // not leave a key down after everything was let go, so the hold is dropped without a key event.
        if (key_downs_closed()) return;
        s.held.insert(key);
    }
    const int code = vk(key);
    // Admitted above: a close that comes now finds the key recorded and lets it up after this.
    const detail::KeyDoor door = detail::press_vk_admitted(code, true);
    start_repeating(key, code, holder, door);
}

void keyup_now(const std::string& key) {
    MutexPtr transition = transition_lock_for(key);
    std::lock_guard t(*transition);
    ReleaseUnderWay counted;
    forget(key);
    stop_and_release(key);
}

}  // namespace

CORVEL_HOOK(keydown_hook, void(const std::string&), [](const std::string& key) { keydown_now(key); })
CORVEL_HOOK(keyup_hook, void(const std::string&), [](const std::string& key) { keyup_now(key); })

void keydown_for(const std::string& holder, const std::string& key) {
    MutexPtr holder_lock = holder_lock_for(key);
    std::lock_guard h(*holder_lock);
    keydown_hook()(key);
    // Dropped while the run closes: nothing holds the key, and a holder kept now would outlive the
    // close and keep the next run's key down after its own holder let go.
    if (key_downs_closed() || shared_state::key_down_refusal(shared_state::key_source_here())) return;
    HeldState& s = st();  // a key-down that failed holds nothing, so no let-go is owed for it
    std::lock_guard g(s.holders_mu);
    s.holders[key].insert(holder);
}

void keyup_for(const std::string& holder, const std::string& key) {
    MutexPtr holder_lock = holder_lock_for(key);
    std::lock_guard h(*holder_lock);
    if (drop_holder(key, holder)) return;  // still held by another: it stays down
    keyup_hook()(key);
}

void keydown(const std::string& key) { keydown_for("", key); }
void keyup(const std::string& key) { keyup_for("", key); }

std::vector<std::string> held_keys() {
    HeldState& s = st();
    std::lock_guard g(s.held_mu);
    return {s.held.begin(), s.held.end()};
}

namespace {

std::vector<std::string> release_movement_keys_now() {
    std::vector<std::string> names;
    {
        HeldState& s = st();
        std::lock_guard g(s.held_mu);
        for (const std::string& m : movement_keys())
            if (s.held.count(m)) names.push_back(m);
    }
    return release_names(names, Whose::unnamed_only);
}

}  // namespace

CORVEL_HOOK(release_movement_keys_hook, std::vector<std::string>(), release_movement_keys_now)

std::vector<std::string> release_movement_keys() { return release_movement_keys_hook()(); }

std::vector<std::string> release_all() { return release_names(held_keys()); }

std::vector<std::string> let_go_of_everything(double in_flight_wait) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(std::max(0.0, in_flight_wait)));
    std::vector<std::string> names;
    {
        // Closed and listed in one step: a keydown either recorded its key before (and is released
        // below, after its transition) or finds key-downs closed.
        HeldState& s = st();
        std::lock_guard g(s.held_mu);
        close_key_downs(true);
        names.assign(s.held.begin(), s.held.end());
    }
    std::vector<std::string> released = release_names(names);
    // A combination another thread is pressing holds the key lock from its first key-down to its
    // last key-up, and no new one can go down now: once the lock is free, nothing is down.
    RLock& keys = key_lock();
    if (keys.acquire(true, in_flight_wait)) keys.release();
    // Another thread's release that took its key out of the held set before the list above was
    // made: its key-up is still to go, and the caller closes the link once this returns.
    if (!wait_for_releases(deadline))
        quietly("keyboard", "log a late key-up", [] {
            logger::log("keyboard", "a key-up another thread began had not gone when the keys were let go");
        });
    quietly("keyboard", "send the owed key-ups", [] { flush_owed_key_ups(); });
    quietly("keyboard", "let go of the keys at the operating system", [] { let_go_at_the_os(); });
    return released;
}

std::vector<std::string> release_for_exit() { return let_go_of_everything(EXIT_PRESS_WAIT); }

CORVEL_HOOK(run_keys_hook, std::vector<std::string>(), [] { return std::vector<std::string>{}; })

std::vector<std::string> let_go_of_run_keys() {
    std::vector<std::string> names = movement_keys();
    for (const std::string& combo : run_keys_hook()())  // a combination's every key
        for (const std::string& piece : text::split(combo, "+")) names.push_back(piece);
    std::set<int> skip;  // held by a thread of this run, whose own key-up follows
    for (const std::string& name : held_keys())
        if (auto code = vk_lookup(text::strip(text::lower(name)))) skip.insert(*code);
    std::vector<std::string> sent;
    for (const std::string& name : names) {
        const std::string key = text::strip(text::lower(name));
        const std::optional<int> code = vk_lookup(key);
        if (!code || !skip.insert(*code).second) continue;  // not a key, or already done
        press_vk(*code, false);
        sent.push_back(key);
    }
    flush_owed_key_ups();
    // A key an outage left down at the operating system, unless a holder of this run still holds it.
    for (int code : keys_down_at_the_os())
        if (skip.insert(code).second) press_vk(code, false);
    return sent;
}

namespace detail {

void reopen_after_exit_release() { close_key_downs(false); }

}  // namespace detail

namespace detail {

// The keys whose repeater may still press. A stopped repeater can stay in the hold thread's schedule
// until its next turn, but it never presses again (its stop is checked under the key's guard), so it
// is not listed.
std::vector<std::string> repeating_keys() {
    std::vector<std::string> out;
    HeldState& s = st();
    std::lock_guard g(s.repeat_mu);
    for (const auto& [key, stop] : s.repeat_stop)
        if (stop && !stop->is_set()) out.push_back(key);
    return out;
}

}  // namespace detail

// A key a test left held: let go, as a fresh process holds none (the per-key locks stay, never removed).
CORVEL_STATE_RESETS("keyboard", nullptr, [] { (void)release_all(); })

}  // namespace corvel::keyboard
