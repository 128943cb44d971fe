"""The window in front asked of the stand-in desktop in one round trip: the practice desktop's
`foregroundinfo` word, its `foregroundwait` (held back until the front changes), and the focus stage of
a run's pump, which keeps the answer while the desktop holds such a wait on it."""

from __future__ import annotations

import threading
import time

import pytest

from practice_fixtures import desktop_call
from practice_world import focus, protocol
from practice_world.desktop import GAME_CLASS, GAME_TITLE
from run_flows import run_root


def fields(world):
    """The `foregroundinfo` answer split into handle, title and class, with the singles beside it."""
    _, status, payload = desktop_call(world, "foregroundinfo")
    assert status == "OK" and payload is not None
    hwnd, title, cls = payload.split(" ")
    return int(hwnd), protocol.dec(title), protocol.dec(cls)


def singles(world):
    """Foreground, text and class asked one by one (an empty payload reads as "")."""
    hwnd = int(desktop_call(world, "foreground")[2])
    return hwnd, desktop_call(world, "text", hwnd)[2] or "", desktop_call(world, "class", hwnd)[2] or ""


@pytest.mark.parametrize("title, cls", [
    (GAME_TITLE, GAME_CLASS),
    ("Untitled - Notepad", "Notepad"),              # blanks in the title
    ("100% + 20%2B  done ", "My Class+1"),          # the encoding's own escapes, read literally
    ("Vell\u00e9mark \U0001F600", "#32770"),
    ("", "SunAwtDialog"),                           # an untitled window
])
def test_foregroundinfo_answers_what_the_single_words_answer(world, title, cls):
    w = world.desktop.add_window(title, cls, foreground=True)
    assert fields(world) == (w.hwnd, title, cls) == singles(world)


def test_foregroundinfo_with_nothing_in_front(world):
    world.desktop.lock()
    assert desktop_call(world, "foregroundinfo")[1:] == ("OK", "0  ")
    assert singles(world) == (0, "", "")


def test_foregroundwait_answers_at_once_when_the_front_is_no_longer_as_seen(world):
    _, _, now = desktop_call(world, "foregroundinfo")
    assert desktop_call(world, "foregroundwait", 5000, "none")[1:] == ("OK", now)
    world.desktop.lock()
    assert desktop_call(world, "foregroundwait", 5000, now)[1:] == ("OK", "0  ")


def test_foregroundwait_holds_its_answer_until_the_front_changes(world):
    _, _, now = desktop_call(world, "foregroundinfo")
    answer = []
    t = threading.Thread(target=lambda: answer.append(desktop_call(world, "foregroundwait", 10000, now)))
    t.start()
    time.sleep(0.2)
    assert t.is_alive()
    focus.steal(world)                          # whatever moves the front: here a test's own hand
    t.join(2)
    assert answer and answer[0][1] == "OK" and answer[0][2] != now
    assert answer[0][2] == desktop_call(world, "foregroundinfo")[2]


def test_foregroundwait_answers_the_front_as_it_is_at_its_time_out(world):
    _, _, now = desktop_call(world, "foregroundinfo")
    start = time.monotonic()
    assert desktop_call(world, "foregroundwait", 300, now)[1:] == ("OK", now)
    assert time.monotonic() - start >= 0.3


def test_the_focus_stage_keeps_the_front_while_the_desktop_holds_a_wait_on_it(run_py, tmp_path, world):
    root = run_root(tmp_path, world)
    run_py.ok("""
import corvel
corvel.timewait(1.0)
""", root=root, cwd=root)
    # Ten checks: the first asks in one round trip, the rest keep that answer while the desktop holds
    # a wait that it would answer as soon as the front changed.
    checks, waits = world.desktop.requests_for("foregroundinfo"), world.desktop.requests_for("foregroundwait")
    assert 1 <= len(checks) <= 2, world.desktop.requests[:10]
    assert 1 <= len(waits) <= 2, waits
    asked = {m for m, _ in world.desktop.requests}
    assert asked == {"foregroundinfo", "foregroundwait"}, asked


def test_the_focus_stage_sees_a_stolen_front_at_its_next_check(run_py, tmp_path, world):
    root = run_root(tmp_path, world)

    def steal_once_the_front_is_kept():
        if world.wait_until(lambda: world.desktop.requests_for("foregroundwait"), 20):
            time.sleep(0.3)
            focus.steal(world)
    threading.Thread(target=steal_once_the_front_is_kept, daemon=True).start()
    r = run_py.ok("""
import time, corvel
t0 = time.monotonic()
while corvel.window.is_game_focused():
    corvel.timewait(0.1)
    if time.monotonic() - t0 > 10:
        break
print("lost after", round(time.monotonic() - t0, 2))
""", root=root, cwd=root)
    lost = float(r.stdout.split("lost after")[-1])
    assert 0.3 <= lost < 9, r.stdout          # seen gone, not the loop's own bound
