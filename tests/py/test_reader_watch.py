"""A screen reader that dies while a run is up, against the practice world's reader: the texts it no
longer speaks are noticed, the reader is started again from where it ran and the next alarm reaches
it; with restarts switched off the alarm's tones sound instead. Judged from what reached the reader,
the reader's starts and the tones the desktop played."""

from __future__ import annotations

import threading

from practice_world import alarms, clock
from practice_world import run_control as rc
from practice_world import screen_reader as sr
from run_flows import WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]

NOTICE = ("Game server maintenance announced. Expect a disconnection; the client will need restarting and logging "
          "in afterwards.")
ALARM_TONES = [(1200, 180), (900, 180), (1200, 180), (700, 260)]
END = "End of the practice."

# A run that passes on whatever the game announces until the test ends it.
SCRIPT = WHOLE_LINE_PRINT + f"""
import corvel
corvel.start()
corvel.speak("Farming.")
print("ended", corvel.wait_for({END!r}, timeout=300) is not None)
corvel.stop()
"""


# The same run, saying a routine line every 20 s (texts a dead reader refuses, minute after minute).
CHATTY = WHOLE_LINE_PRINT + f"""
import corvel
corvel.start()
corvel.speak("Farming.")
while corvel.wait_for({END!r}, timeout=20) is None:
    corvel.speak("Still farming.")
print("ended True")
corvel.stop()
"""
RESTART_LINE = "Restarting the screen reader."
READER_ALARM = "The screen reader is not answering. Please restart NVDA with control alt N."


def sent(w) -> list[tuple[float, str]]:
    """(game time, text) of every text handed to the reader, spoken or not."""
    with w.lock:
        d = w.desktop
        return [(t, a[0]) for t, (m, a) in zip(d.request_at, d.requests) if m == "speak" and a]


def sent_texts(w) -> list[str]:
    return [text for _, text in sent(w)]


def spoken_started(w) -> bool:
    return "Farming." in rc.spoken(w)


def drive_in_background(world, steps, started=spoken_started):
    """Runs `steps(world)` beside the script; the script is always ended, and a failed step is kept."""
    failures: list[BaseException] = []

    def body():
        try:
            assert world.wait_until(lambda: started(world), clock.real(60)), "the run never started"
            steps(world)
        except BaseException as e:  # noqa: BLE001  (handed to the test below)
            failures.append(e)
        finally:
            world.push_speech(END)

    t = threading.Thread(target=body, daemon=True)
    t.start()
    return t, failures


def run_with(run_py, tmp_path, world, steps, extra="", script=SCRIPT, started=spoken_started):
    t, failures = drive_in_background(world, steps, started)
    r = run_py.ok(script, root=run_root(tmp_path, world, extra=extra), timeout=180)
    t.join(10)
    if failures:
        raise failures[0]
    assert "ended True" in r.stdout
    return r


def test_a_reader_killed_while_farming_is_restarted_and_the_next_alarm_reaches_it(run_py, tmp_path, world):
    def steps(w):
        sr.kill(w)
        rc.announce_maintenance(w)               # said to a dead reader: refused, and noticed
        assert w.wait_until(lambda: sr.starts(w) and "Screen reader check." in rc.spoken(w), clock.real(60)), \
            "the reader was not restarted and asked"
        assert w.wait_until(lambda: NOTICE in rc.spoken(w), clock.real(30)), \
            "the alarm the dead reader refused was not said again once it was back"
        rc.announce_maintenance(w)
        assert w.wait_until(lambda: rc.spoken(w).count(NOTICE) == 2, clock.real(30)), \
            "the next alarm did not reach the reader"

    r = run_with(run_py, tmp_path, world, steps, extra="[process]\nnvda_restart_enabled = true\n")
    starts = sr.starts(world)
    assert len(starts) == 1 and starts[0][1] == ["-r"], starts
    assert sr.pid(world) == starts[0][0]
    said = rc.spoken(world)
    after_kill = said[said.index("Farming.") + 1:]
    assert after_kill.count(NOTICE) == 2, "the notice the dead reader refused was said again, and the next one"
    assert after_kill.index("Screen reader check.") < after_kill.index(NOTICE)
    assert "there is no nvda.exe running at all" in r.stdout
    assert "no speech from NVDA (a text went unspoken) \u2014 restarting the screen reader" in r.stdout
    assert RESTART_LINE not in sent_texts(world), "the reader had just refused a text: it could not hear that line"
    assert alarms.beeps(world) == [], "speech came back: no alarm"


def test_a_reader_that_dies_while_nothing_is_said_is_found_and_restarted(run_py, tmp_path, world):
    def steps(w):
        said_before = len(rc.spoken(w))
        sr.kill(w)                               # and the run says nothing for a while
        assert w.wait_until(lambda: sr.starts(w) and "Screen reader check." in rc.spoken(w), clock.real(60)), \
            "the dead reader was not found between lines"
        assert "Screen reader check." in rc.spoken(w)[said_before:]

    r = run_with(run_py, tmp_path, world, steps, extra="[process]\nnvda_restart_enabled = true\n")
    starts = sr.starts(world)
    assert len(starts) == 1 and starts[0][1] == ["-r"], starts
    assert "no speech from NVDA (a text went unspoken) \u2014 restarting the screen reader" in r.stdout
    assert alarms.beeps(world) == [], "the reader came back: no alarm"


def test_a_reader_that_cannot_be_brought_back_sounds_the_alarm(run_py, tmp_path, world):
    def steps(w):
        sr.kill(w)
        rc.announce_maintenance(w)
        assert alarms.wait_beeps(w, len(ALARM_TONES), clock.real(60)), "no alarm tones"

    r = run_with(run_py, tmp_path, world, steps)
    assert alarms.beeps(world) == ALARM_TONES
    assert sr.starts(world) == [], "restarts are switched off"
    assert "the screen reader is not answering, and restarting it is switched off (nvda_restart_enabled)." in r.stdout
    assert "restarting it did not bring it back" not in r.stdout, "no restart was tried"
    assert NOTICE not in rc.spoken(world)


def test_a_dead_reader_with_restarts_off_is_told_once_and_hears_what_it_missed_when_started_by_hand(
        run_py, tmp_path, world):
    sr.kill(world)                               # no reader from the start, restarts off (the default)

    def steps(w):
        rc.announce_maintenance(w)               # the alarm that matters, said to the dead reader
        t0 = sent(w)[0][0]
        # Three minutes and more of the run's texts refused: a ladder's worth of chances every minute.
        assert w.wait_until(lambda: any(t >= t0 + 200 and text == "Still farming." for t, text in sent(w)),
                            clock.real(400)), sent(w)
        handed = sent_texts(w)
        assert NOTICE in handed and NOTICE not in rc.spoken(w)
        assert RESTART_LINE not in handed, "a restart that never began was said"
        assert handed.count(READER_ALARM) == 1, handed
        assert alarms.beeps(w) == ALARM_TONES, "the alarm sounded once, not every minute"
        assert sr.starts(w) == [], "restarts are switched off"
        sr.start_by_hand(w)                      # the user starts the reader again
        assert w.wait_until(lambda: NOTICE in rc.spoken(w), clock.real(60)), \
            "the alarm the dead reader refused was not said again once it was back"

    r = run_with(run_py, tmp_path, world, steps, script=CHATTY, started=lambda w: "Farming." in sent_texts(w))
    said = rc.spoken(world)
    assert said.count(NOTICE) == 1 and said.index("Screen reader check.") < said.index(NOTICE), said
    assert RESTART_LINE not in sent_texts(world)
    assert READER_ALARM not in said, "a reader that is back is not told it is not answering"
    assert r.stdout.count("not restarting the screen reader \u2014 the bot hears the game") == 1
    assert r.stdout.count("and restarting it is switched off (nvda_restart_enabled)") == 1
    assert "restarting it did not bring it back" not in r.stdout
    assert "\u2014 restarting the screen reader" not in r.stdout
    assert alarms.beeps(world) == ALARM_TONES
