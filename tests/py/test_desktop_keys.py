"""Key states asked of the stand-in desktop in one round trip: the practice desktop's batched word,
and the hotkey listener of a run, which asks every key it watches once per poll in one request."""

from __future__ import annotations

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


def test_the_hotkey_listener_asks_each_poll_in_one_round_trip(run_py, tmp_path, world):
    root = run_root(tmp_path, world)
    run_py.ok(WHOLE_LINE_PRINT + """
import time, corvel
corvel.start()
corvel.timewait(1.0)
corvel.stop()
""", root=root, cwd=root)
    batches = world.desktop.requests_for("asynckeys")
    assert len(batches) >= 5
    # The five default combinations, every key once: Ctrl and F8 to F12.
    assert all(sorted(map(int, b)) == [17, 119, 120, 121, 122, 123] for b in batches), batches[:3]
    assert world.desktop.requests_for("asynckey") == []
