// A screen reader that dies while a run is up: every later text comes back "not spoken", and for a
// blind user every alarm after it is lost. The first such answer starts the screen-reader ladder on
// a thread of its own (the speaking thread may hold any lock and must not wait), one ladder at a
// time, never beside a recovery (which runs the ladder itself before it presses anything). Between
// texts the watcher looks at the reader's process, so a reader that died while nothing was said is
// found too; and once the ladder has it back (or it runs again, started by hand), what it refused
// meanwhile is said again.
#include <atomic>
#include <exception>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/threads.h"
#include "process/process.h"
#include "process/recovery_brackets.h"
#include "speak/reader_answers.h"
#include "speak/speak.h"

namespace corvel::process {

namespace {

struct ReaderWatchState {
    std::atomic<bool> on{false};
    std::atomic<bool> ladder{false};          // a watch ladder runs
    std::atomic<double> next_ladder_at{0.0};  // no new ladder before this (0.0: any time)
    // An outage no ladder has ended yet, and the reader's last spoken answer before it: what it
    // refused after that is what a reader back is handed again.
    std::atomic<bool> outage{false};
    std::atomic<double> heard_before{0.0};
    std::atomic<bool> gone_seen{false};  // the look found its process gone during the outage
    std::atomic<bool> started_again{false};  // ...and then running again: started by hand
};

// A copy the user has just started answers "not spoken" until it has loaded: it is asked again for
// this long before the next look waits out the retry gap, so the alarm it missed comes within
// seconds of its start, not a minute later.
constexpr double READER_START_GRACE = 10.0;
constexpr double READER_START_POLL = 0.5;

ReaderWatchState& reader_watch_state() {
    static ReaderWatchState& s = *new ReaderWatchState;  // never destroyed: a ladder may outlive the run
    return s;
}

// The ladder's own words to a dead reader are no loss of the run's.
bool ladder_text(const std::string& text) {
    return text == PROBE_MARKER || text == READER_RESTART_SPOKEN || text == READER_ALARM_SPOKEN;
}

// What the run said while the reader was gone (its alarms above all) is said again once it is back.
void say_again_what_was_lost(double last_heard) {
    for (const std::string& text : speak::refused_texts_since(last_heard))
        if (!ladder_text(text)) speak::speak(text);
}

void run_watch_ladder() {
    ReaderWatchState& s = reader_watch_state();
    SingleFlight::Guard lock{brackets::recovery_flight()};
    if (!lock) {
        s.next_ladder_at.store(clock::monotonic() + READER_BUSY_RETRY);
        return;
    }
    if (!s.on.load()) return;  // the run ended while this thread started
    if (!s.outage.load()) {
        s.heard_before.store(speak::reader_spoke_at());
        s.outage.store(true);
    }
    bool back = false;
    if (reader_outage_told() && !nvda_restart_switched_on() && !nvda_process_alive()) {
        s.gone_seen.store(true);  // still gone, and nothing to try that the user was not told of
    } else {
        back = ensure_speech_alive(READER_WATCH_STAGE, 25.0, false);
        if (!back && s.started_again.exchange(false)) {
            const double until = clock::monotonic() + READER_START_GRACE;
            while (!back && s.on.load() && clock::monotonic() < until && nvda_process_alive()) {
                recovery_pause(READER_START_POLL);
                if (speech_is_alive(1.0)) back = ensure_speech_alive(READER_WATCH_STAGE, 25.0, false);
            }
        }
    }
    // Texts the ladder itself said to a dead reader are refusals too; they start nothing before this.
    s.next_ladder_at.store(back ? 0.0 : clock::monotonic() + READER_RETRY_AFTER);
    if (!back) return;
    s.outage.store(false);
    s.gone_seen.store(false);
    say_again_what_was_lost(s.heard_before.load());
}

}  // namespace

void look_at_reader() {
    // The reader's process is looked at, so nothing is said to the user for the look.
    ReaderWatchState& s = reader_watch_state();
    if (!s.on.load()) return;
    if (s.outage.load()) {
        if (!nvda_process_alive()) {
            s.gone_seen.store(true);
            // Restarts on: a quiet run must not leave it down, so it is tried again at the ladder's pace.
            if (nvda_restart_switched_on()) (void)on_reader_refused();
            return;
        }
        if (s.gone_seen.exchange(false)) {  // started again: asked at once
            s.started_again.store(true);
            s.next_ladder_at.store(0.0);
        }
        (void)on_reader_refused();
        return;
    }
    // Only a reader this run has seen running can have died.
    if (last_reader_path().empty() || nvda_process_alive()) return;
    speak::note_reader_gone();
    (void)on_reader_refused();
}

void start_reader_watch() {
    ReaderWatchState& s = reader_watch_state();
    s.next_ladder_at.store(0.0);
    s.outage.store(false);
    s.gone_seen.store(false);
    s.started_again.store(false);
    // Where the reader runs now, so that it can be started again from there should it die.
    quietly("process", "note the running screen reader", [] { (void)nvda_process_alive(); });
    s.on.store(true);
}

void stop_reader_watch() { reader_watch_state().on.store(false); }

bool reader_watch_on() { return reader_watch_state().on.load(); }

bool reader_ladder_running() { return reader_watch_state().ladder.load(); }

bool on_reader_refused() {
    ReaderWatchState& s = reader_watch_state();
    if (!s.on.load()) return false;
    const double next = s.next_ladder_at.load();
    if (next != 0.0 && clock::monotonic() < next) return false;
    if (s.ladder.exchange(true)) return false;
    try {
        threads::start_daemon(READER_WATCH_THREAD, [] {
            struct Done {
                ~Done() { reader_watch_state().ladder.store(false); }
            } done;
            quietly("process", "screen reader ladder", run_watch_ladder);
        });
    } catch (const std::exception&) {
        s.ladder.store(false);
        throw;  // the hook's caller reports it
    }
    return true;
}

// A watch a test started and never stopped; a ladder still under way ends by itself.
CORVEL_STATE_RESETS("process", nullptr, [] {
    stop_reader_watch();
    reader_watch_state().next_ladder_at.store(0.0);
    reader_watch_state().outage.store(false);
    reader_watch_state().gone_seen.store(false);
    reader_watch_state().started_again.store(false);
})

}  // namespace corvel::process
