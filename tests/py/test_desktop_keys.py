"""Key states asked of the stand-in desktop in one round trip: the practice desktop's batched word,
its key wait (answered when a key changes), and the hotkey listener of a run, which asks every key it
watches in one request and then waits for a change instead of polling."""

from __future__ import annotations

import threading
import time

import pytest

from practice_fixtures import desktop_call
from practice_world import hotkeys as hk
from run_flows import WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]


@pytest.mark.parametrize("held, asked, answer", [
    ("ctrl+f9", [17, 120, 121], "32768,32768,0"),    # the sideless Ctrl reads as down with left Ctrl
    ("rctrl", [163, 162, 17], "32768,0,32768"),
    ("", [65], "0"),
    ("a", [65, 65], "32768,32768"),                   # a code asked twice is answered twice
])
def test_asynckeys_answers_every_code_in_the_order_asked(world, held, asked, answer):
    if held:
        hk.press(world, held)
    singles = [desktop_call(world, "asynckey", vk)[2] for vk in asked]
    assert desktop_call(world, "asynckeys", *asked)[1:] == ("OK", answer)
    assert ",".join(singles) == answer


def test_asynckeys_without_codes_is_refused(world):
    _, status, detail = desktop_call(world, "asynckeys")
    assert status == "ERR" and detail.startswith("bad args")


@pytest.mark.parametrize("held, pairs, answer", [
    ("ctrl", [17, 0, 120, 0], "32768,0"),        # Ctrl went down since it was seen up
    ("", [17, 1], "0"),                         # Ctrl came up since it was seen down
])
def test_keywait_answers_at_once_when_a_key_is_no_longer_as_seen(world, held, pairs, answer):
    if held:
        hk.press(world, held)
    assert desktop_call(world, "keywait", 5000, *pairs)[1:] == ("OK", answer)
    assert world.desktop.key_waits == []


def test_keywait_holds_its_answer_until_a_key_changes(world):
    answer = []
    t = threading.Thread(target=lambda: answer.append(desktop_call(world, "keywait", 10000, 17, 0, 120, 0)))
    t.start()
    assert world.wait_until(lambda: world.desktop.key_waits, 2)
    hk.press(world, "shift")                    # a key it does not watch: still held back
    assert t.is_alive() and len(world.desktop.key_waits) == 1
    hk.press(world, "ctrl+f9")
    t.join(2)
    assert answer and answer[0][1:] == ("OK", "32768,32768")
    assert world.desktop.key_waits == []


def test_keywait_answers_the_keys_as_they_are_at_its_time_out(world):
    start = time.monotonic()
    assert desktop_call(world, "keywait", 300, 17, 0, 121, 0)[1:] == ("OK", "0,0")
    assert time.monotonic() - start >= 0.3
    assert world.desktop.key_waits == []


@pytest.mark.parametrize("args", [[5000], [5000, 17], [5000, 17, 0, 120]])
def test_keywait_without_codes_in_pairs_is_refused(world, args):
    _, status, detail = desktop_call(world, "keywait", *args)
    assert status == "ERR" and detail.startswith("bad args")


def test_the_hotkey_listener_waits_for_a_key_instead_of_polling(run_py, tmp_path, world):
    root = run_root(tmp_path, world)
    run_py.ok(WHOLE_LINE_PRINT + """
import time, corvel
corvel.start()
corvel.timewait(1.5)
t = corvel._bg_hotkey_thread
corvel.stop()
print("ended", t.join(1.0))
""", root=root, cwd=root)
    # One poll when it starts, then a wait that no key ends: a poller would have asked 30 times.
    polls, waits = world.desktop.requests_for("asynckeys"), world.desktop.requests_for("keywait")
    assert len(polls) == 1 and len(waits) == 1, (polls, waits)
    # The five default combinations, every key once: Ctrl and F8 to F12, each seen up.
    assert sorted(map(int, polls[0])) == [17, 119, 120, 121, 122, 123]
    assert sorted(map(int, waits[0][1::2])) == [17, 119, 120, 121, 122, 123]
    assert set(waits[0][2::2]) == {"0"}
    assert world.desktop.requests_for("asynckey") == []
