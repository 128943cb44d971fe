"""Supervision of a game that is merely idle: a run with character care off whose character stands
still, the game answering every request, is never taken for an outage or a freeze; the same game gone
silent (frozen: its process still there, nothing answered, its window not responding) climbs the
ladder to its relaunch. The runs last up to half an hour of game time on a clock thirty times faster."""

from __future__ import annotations

import threading

import pytest

from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world import client, clock
from practice_world import run_control as rc
from practice_world.commands import login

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
    # The self-check is on, as users have it: a run that never farms is no farm gone wrong.
    root = run_root(tmp_path, world, extra="[session]\nauto_restart = true\n")
    r = run_py("import corvel\n" + WHOLE_LINE_PRINT + _IDLE.format(scale=clock.scale()), root=root,
               timeout=GAME_MINUTES * 60 / clock.scale() + 60)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "stood still to the end" in r.stdout
    words = rc.spoken(world)
    assert len(words) == 3 and words[0] == "Background mode hotkey ready: Ctrl+F12." and \
        words[1].startswith("Run over after ") and words[1].endswith(": 0 kills, 0 deaths, 0 restock trips.") and \
        words[2] == "Bot stopped.", words
    for line in ("reads silent", "Trying to log in where it stands", "GAME FROZEN", "crash recovery"):
        assert line not in r.stdout, line
    assert not world.desktop.requests_for("taskkill"), "nothing was killed"


@pytest.mark.time_scale(30)
def test_the_same_game_gone_silent_climbs_the_ladder_to_its_relaunch(run_py, tmp_path, world):
    world.faults.lacking = {"playerpos"}
    root = run_root(tmp_path, world, extra=(
        "[session]\nauto_restart = true\nselfcheck = false\nrestart_nvda_on_recovery = false\n"
        f"game_exe = {client.GAME_PATH.replace(chr(92), '/')}\nlogin_boot_wait = 5\n"))
    stop_file = tmp_path / "stop-standing"
    done = threading.Event()

    def go_silent_until_a_new_client_is_in_the_world():
        # Some sign of life first; then the client freezes: it answers nothing, its keys do nothing and
        # Windows reports its window not responding, while its process lives. The client started in
        # its place answers again; once it is in the world the run has what the flow checks.
        if not world.wait_until(lambda: len(world.desktop.requests_for("power")) >= 2, 60.0):
            return
        world.faults.silent = True
        world.set_state(handler_takes=False)
        world.desktop.set_game(hung=True)
        if world.wait_until(lambda: client.starts(world) or done.is_set(), GAME_MINUTES * 60 / clock.scale()):
            world.faults.silent = False
            world.set_state(handler_takes=True)
        if world.wait_until(lambda: login.area(world.state).logged_in_as or done.is_set(), 120.0):
            stop_file.touch()

    silence = threading.Thread(target=go_silent_until_a_new_client_is_in_the_world, daemon=True)
    silence.start()
    code = _IDLE.format(scale=clock.scale()).replace(
        "while time.monotonic() < end:", f"while time.monotonic() < end and not os.path.exists({str(stop_file)!r}):")
    try:
        r = run_py("import corvel, os\n" + WHOLE_LINE_PRINT + code, root=root,
                   timeout=GAME_MINUTES * 60 / clock.scale() + 60)
    finally:
        done.set()
        silence.join(5)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "window is HUNG (Not Responding). Killing and relaunching it." in r.stdout, r.stdout[-4000:]
    assert "The game is frozen. Restarting it." in rc.spoken(world), rc.spoken(world)
    assert world.desktop.requests_for("taskkill"), "the silent client was killed"
    assert len(client.starts(world)) == 1, "and started again, once"
    assert login.area(world.state).logged_in_as and rc.screen(world) == "world", "the new client is in the world"
