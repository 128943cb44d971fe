"""Supervision of a healthy game that is merely idle: a run with character care off whose character
stands still, the game answering every request, is never taken for an outage or a freeze. The run
lasts half an hour of game time on a clock thirty times faster."""

from __future__ import annotations

import pytest

from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import clock
from practice_world import run_control as rc

pytest_plugins = ["practice_fixtures"]

GAME_MINUTES = 30

_IDLE = f"""
import corvel, time
corvel.start()
end = time.monotonic() + {GAME_MINUTES} * 60 / {{scale}}
while time.monotonic() < end:
    corvel.timewait(1)
print("stood still to the end")
corvel.stop()
"""


@pytest.mark.time_scale(30)
def test_a_healthy_game_standing_still_with_care_off_is_left_alone_for_half_an_hour(run_py, tmp_path, world):
    # An agent that reads no position: nobody presses the position key, so the game's answers to
    # the standalone probe are the only signs of life the run gets.
    world.faults.lacking = {"playerpos"}
    root = run_root(tmp_path, world, extra="[session]\nauto_restart = true\nselfcheck = false\n")
    r = run_py("import corvel\n" + WHOLE_LINE_PRINT + _IDLE.format(scale=clock.scale()), root=root,
               timeout=GAME_MINUTES * 60 / clock.scale() + 60)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "stood still to the end" in r.stdout
    words = rc.spoken(world)
    assert words == ["Background mode hotkey ready: Ctrl+F12.", "Bot stopped."], words
    for line in ("reads silent", "Trying to log in where it stands", "GAME FROZEN", "crash recovery"):
        assert line not in r.stdout, line
    assert not world.desktop.requests_for("taskkill"), "nothing was killed"
