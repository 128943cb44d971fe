// Whether the screen reader still talks, and the ladder a recovery runs before it walks the login
// screen by ear. Silence alone never counts as death (a login screen is static): the cheapest
// evidence comes first, a heard line, then the reader's process, then a probe the user hears.
#include <atomic>
#include <exception>
#include <memory>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/sync.h"
#include "base/text.h"
#include "base/threads.h"
#include "earcons/earcons.h"
#include "logger/logger.h"
#include "platform/platform.h"
#include "process/process.h"
#include "speak/reader_answers.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

using log_lines::whole;
using log_lines::log_line;

struct LivenessState {
    std::atomic<double> down_since{0.0};
    std::atomic<bool> bail{false};
    std::atomic<double> alarm_last{0.0};
    // The outage (its down_since) whose refused restart the user was told of; 0.0: none.
    std::atomic<double> refusal_told_for{0.0};
};

LivenessState& live() {
    static LivenessState& s = *new LivenessState;
    return s;
}

// Something reached the speech stream after t0; a look that fails answers yes.
bool heard_since(double t0) {
    try {
        return !speech::utterances_since(t0).empty();
    } catch (const std::exception&) {
        return true;
    }
}

// The reader talks again since t0: it spoke a text since then, or the game's speech stream carried
// a line while the reader's own latest answer was not "not spoken" (the stream is the game's, fed by
// the in-game agent, so it cannot vouch for a reader that refused). A look that fails answers yes.
bool reader_back_since(double t0) {
    if (speak::reader_spoke_at() > t0) return true;
    return heard_since(t0) && !speak::reader_refused_last();
}


// What the probe thread found: whether the reader took the marker, and whether it spoke it.
struct ProbeReport {
    Event sent;
    std::atomic<bool> delivered{false};
    std::atomic<bool> refused{false};  // the reader answered that it did not speak the marker
};

bool give_up(const std::string& why, bool say = true) {
    set_speech_bail(true);
    if (!say) return false;
    std::string diagnosis;
    try {
        const auto age = speech::last_rx_age();
        if (!age) {
            diagnosis = " Our speech listener has never received anything \u2014 the NVDA add-on may not be installed, or "
                        "another bot instance is holding the port.";
        } else {
            diagnosis = " (nothing heard for " + whole(*age) + "s; nvda.exe " +
                        (nvda_process_alive() ? "is running)" : "is NOT running)");
        }
    } catch (const std::exception&) {
        diagnosis.clear();
    }
    speech_alarm(why + diagnosis);
    return false;
}

}  // namespace

CORVEL_HOOK(speech_running_hook, bool(), [] { return speech::running(); })

double speech_down_since() { return live().down_since.load(); }
void set_speech_down_since(double t) { live().down_since.store(t); }
bool speech_bail() { return live().bail.load(); }
void set_speech_bail(bool on) { live().bail.store(on); }
double speech_alarm_last() { return live().alarm_last.load(); }
bool reader_outage_told() {
    const double since = speech_down_since();
    return since != 0.0 && live().refusal_told_for.load() == since;
}
void set_speech_alarm_last(double t) { live().alarm_last.store(t); }

bool nvda_process_alive() {
    try {
        if (auto processes = platform::get().process_list()) {
            for (const auto& p : *processes) {
                if (text::lower(p.image) != NVDA_IMAGE) continue;
                note_reader_running(p.pid);  // so a reader that dies later can be started from there
                return true;
            }
            return false;
        }
    } catch (const std::exception&) {
        // the walk failed: ask tasklist instead
    }
    try {
        const auto r = platform::get().run_command({"tasklist", "/FI", "IMAGENAME eq nvda.exe", "/NH"}, 8.0);
        if (!r.ran || r.timed_out) return true;  // a check that cannot answer never reads as a dead reader
        return text::lower(r.output).find(NVDA_IMAGE) != std::string::npos;
    } catch (const std::exception&) {
        return true;
    }
}

bool speech_echo_probe(double timeout) {
    const double t0 = clock::monotonic();
    auto report = std::make_shared<ProbeReport>();
    try {
        // Never joined: a speak call that never returns leaves this thread blocked, not the caller.
        threads::start_daemon("corvel-nvda-probe", [report] {
            try {
                const speak::Delivery d = speak::speak_delivered(PROBE_MARKER);
                report->delivered.store(d == speak::Delivery::delivered);
                report->refused.store(d == speak::Delivery::undelivered);
            } catch (const std::exception&) {
                // a failing speak call still counts as the call having returned
            }
            report->sent.set();
        });
    } catch (const std::exception&) {
        return true;  // no probe can be made
    }
    const double accept_bound = std::min(3.0, std::max(1.0, timeout));
    if (!report->sent.wait(accept_bound)) {
        log_line("the screen reader did not even accept a message \u2014 its core is wedged, not merely quiet");
        return false;
    }
    if (speak::speech_missing()) return true;  // nothing was really said: nothing can be judged
    // The reader took the marker and spoke it: that is the answer. The speech stream carries the
    // game's lines from the in-game agent, not the reader's, so a quiet login screen proves nothing.
    if (report->delivered.load()) return true;
    // The reader itself answered "not spoken" (not running): the game talking on its own stream
    // cannot make that a live reader.
    if (report->refused.load()) {
        log_line("the screen reader answered that it did not speak the check \u2014 it is not running");
        return false;
    }
    const double deadline = t0 + std::max(1.0, timeout);
    while (clock::monotonic() < deadline) {
        if (heard_since(t0)) return true;
        recovery_pause(0.2);
    }
    return false;
}

bool speech_is_alive(double probe_secs) {
    try {
        if (!speech_running_hook()()) return true;  // nothing can be judged
    } catch (const std::exception&) {
        return true;
    }
    try {
        // A heard line is the game's; it speaks for the reader only while the reader's own latest
        // answer was not "not spoken".
        if (!speech::recent_speech(std::max(1.0, probe_secs)).empty() && !speak::reader_refused_last()) return true;
    } catch (const std::exception&) {
        return true;
    }
    if (!nvda_process_alive()) {
        log_line("there is no nvda.exe running at all \u2014 the screen reader is genuinely gone");
        return false;
    }
    return speech_echo_probe();
}

bool wait_for_speech(double timeout) {
    const double t0 = clock::monotonic();
    const double deadline = t0 + std::max(1.0, timeout);
    double next_ask = t0;
    while (clock::monotonic() < deadline) {
        if (reader_back_since(t0)) return true;
        // Nobody may speak while the reader comes back: once its program runs, it is asked itself,
        // and its answer ends the wait (the settle time is only the bound).
        if (clock::monotonic() >= next_ask && nvda_process_alive()) {
            next_ask = clock::monotonic() + READER_ASK_EVERY;
            if (speech_echo_probe()) return true;
        }
        recovery_pause(0.5);
    }
    return false;
}

void speech_alarm(const std::string& msg) {
    const double now = clock::monotonic();
    const double last = speech_alarm_last();
    if (last != 0.0 && now - last < SPEECH_ALARM_GAP) return;
    set_speech_alarm_last(now);
    try {
        earcons::alarm_beep_hook()();
    } catch (const std::exception&) {
        // the log line and the sentence below still go out
    }
    log_line(msg, {.also_speak = true, .speak_text = READER_ALARM_SPOKEN});
}

bool ensure_speech_alive(const std::string& where, double probe_secs, bool before_login) {
    if (speech_is_alive(probe_secs)) {
        if (speech_down_since() != 0.0) {
            log_line("the screen reader is answering again \u2014 carrying on");
            set_speech_down_since(0.0);
        }
        return true;
    }
    if (speech_down_since() == 0.0) set_speech_down_since(clock::monotonic());
    const bool told = reader_outage_told();
    const double down_for = clock::monotonic() - speech_down_since();
    if (down_for > SPEECH_GIVE_UP_AFTER) {
        set_speech_bail(true);
        if (told && !before_login) return false;  // the run's watch told this outage already
        speech_alarm("the screen reader has been silent for " + whole(down_for / 60.0) +
                     " min and restarting it has not helped \u2014 no longer restarting it. Please restart NVDA with "
                     "control+alt+n; I check every time and resume by myself as soon as it talks.");
        return false;
    }
    bool switched_off = false;  // the restart was refused by its setting: none was tried
    for (int pass = 0; pass < 2; ++pass) {
        const double left = nvda_restart_backoff_remaining();
        if (left > 0.0) {
            log_line("the screen reader is not answering, but it was restarted " + whole(NVDA_RESTART_MIN_GAP - left) +
                "s ago and needs " + whole(NVDA_RESTART_MIN_GAP) + "s to settle \u2014 waiting out the remaining " +
                whole(left) + "s and listening, instead of giving up on a restart that has not happened yet");
            const double until = clock::monotonic() + left;
            while (clock::monotonic() < until) {
                recovery_pause(1.0);
                bool heard = false;
                try {
                    heard = !speech::recent_speech(3.0).empty() && !speak::reader_refused_last();
                } catch (const std::exception&) {
                    break;  // a failed look ends the wait early
                }
                if (heard) {
                    log_line("the screen reader started talking again while it settled");
                    set_speech_down_since(0.0);
                    return true;
                }
            }
            if (speech_is_alive(5.0)) {
                set_speech_down_since(0.0);
                return true;
            }
            continue;
        }
        // Decided first: a restart switched off is said once an outage, and nothing says it is under way.
        const bool switched_on = nvda_restart_switched_on();
        switched_off = !switched_on;
        if (switched_off && told) break;
        const std::string no_speech = "no speech from NVDA" + (where.empty() ? std::string() : " (" + where + ")");
        log_line(switched_on ? no_speech + " \u2014 restarting the screen reader" : no_speech);
        if (!restart_nvda(true)) {
            if (!switched_on) live().refusal_told_for.store(speech_down_since());
            break;
        }
        if (!wait_for_speech(NVDA_SETTLE_WAIT)) break;
        clear_nvda_popups();
        set_speech_down_since(0.0);
        return true;
    }
    if (!before_login && switched_off)
        return give_up("the screen reader is not answering, and restarting it is switched off (nvda_restart_enabled). "
                       "Please restart NVDA with control+alt+n; the run goes on, and what it missed is said again once "
                       "it talks.",
                       !told);
    if (!before_login)
        return give_up("the screen reader is not answering and restarting it did not bring it back. Please restart NVDA "
                       "with control+alt+n; the run goes on, and I try again at the next text it does not speak.",
                       !told);
    return give_up(
        "the screen reader is not answering and restarting it did not bring it back \u2014 NOT pressing anything at the "
        "login screen. Please restart NVDA with control+alt+n; farming resumes on its own the moment it talks again.");
}

// Enabling the restart clears them for a run (watcher.cpp); a fresh process has heard no silence.
CORVEL_STATE_RESETS("process", nullptr, [] {
    set_speech_bail(false);
    set_speech_down_since(0.0);
    set_speech_alarm_last(0.0);
    live().refusal_told_for.store(0.0);
})

}  // namespace corvel::process
