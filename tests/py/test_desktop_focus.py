"""The window in front asked of the stand-in desktop in one round trip: the practice desktop's
`foregroundinfo` word, and the focus stage of a run's pump, which asks it again only once the
desktop's front count says the front changed."""

from __future__ import annotations

import pytest

from practice_fixtures import desktop_call
from practice_world import protocol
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


def test_the_focus_stage_asks_nothing_while_the_front_stays(run_py, tmp_path, world):
    root = run_root(tmp_path, world)
    run_py.ok("""
import corvel
corvel.timewait(1.0)
""", root=root, cwd=root)
    # About ten checks: the first answer, the desktop's front count, one answer kept; then nothing.
    asked = [m for m, _ in world.desktop.requests]
    assert asked == ["foregroundinfo", "frontcount", "foregroundinfo"], asked
