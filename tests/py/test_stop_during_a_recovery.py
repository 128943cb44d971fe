"""The user stops the bot while the game is being brought back: the example farm on the practice farm,
whose client closes, or freezes, while it farms; the run relaunches it, and the user stops the run (the
stop hotkey's stop, or Ctrl-C) once the client has been started again, while the relaunch waits for it
to boot. The script's process lives on after the farm, as a host that runs the next script does, and
says "recovery over" once no recovery runs.

Judged from the world's record: the stop is the last thing the run says ("Bot stopped."), the recovery
ends before anything more of it happens (no line of the login walk, no key, no second start of the
client), the keys are up, and the process ends."""

from __future__ import annotations

import signal
import subprocess
import threading

import pytest

from conftest import PYTHON, default_exit_signals
from death_fixtures import TIME_SCALE, fresh_root, output, record, wait_until, world  # noqa: F401
from practice_world import client, outage
from practice_world import run_control as rc
from practice_world.commands import keys as game_keys
from practice_world.commands import frozen, login
from run_flows import script_env

OVER = "recovery over"
STOPPED = "Bot stopped."
# Far longer than the stop takes: a relaunch the stop did not end still has most of it to wait.
BOOT_WAIT = 60
# Game seconds of silence from a client whose window answers nothing before the run calls it frozen.
FROZEN_AFTER = 10
# A key already on its way as the run said it stopped is no key after the stop; game seconds.
IN_FLIGHT = 0.5

# The example farm; on `stop_file` the script stops the run as the stop hotkey does. Whatever ended the
# farm, the process waits for the recovery (a bound only) and says when none runs.
_FARM_THEN_WAIT = """
import os, runpy, sys, threading, time
import corvel
from corvel import process
stop_file, script = sys.argv[1], sys.argv[2]
def stop_on_the_file():
    while not os.path.exists(stop_file):
        time.sleep(0.02)
    corvel.stop()
threading.Thread(target=stop_on_the_file, daemon=True).start()
sys.argv = sys.argv[2:]
try:
    runpy.run_path(script, run_name="__main__")
except BaseException as e:
    print("the farm ended:", repr(e), flush=True)
t = time.monotonic()
while process._recovery_active and time.monotonic() - t < 150:
    time.sleep(0.02)
corvel.speak("recovery over")
"""


def speech_at(world) -> list[tuple[float, str]]:
    """What the run said through the screen reader, each line with the game time it came."""
    with world.lock:
        d = world.desktop
        return [(t, a[0]) for t, (m, a) in zip(d.request_at, d.requests) if m == "speak" and a]


def keys_down_since(world, t0: float) -> list[tuple[float, int, str]]:
    with world.lock:
        return [(k.at, k.vk, k.route) for k in world.state.keys if k.down and k.at > t0]


def stop_by_file(p, root) -> None:
    (root / "stop-the-run").touch()


def stop_by_ctrl_c(p, root) -> None:
    p.send_signal(signal.SIGINT)


@pytest.mark.parametrize("fault, stop", [(outage.game_gone, stop_by_file), (outage.game_gone, stop_by_ctrl_c),
                                         (frozen.freeze, stop_by_file)],
                         ids=["closed, the script's stop", "closed, Ctrl-C", "frozen, the script's stop"])
def test_a_stop_while_the_game_is_relaunched_ends_the_recovery_there(tmp_path, world, fault, stop):
    login.configure(world, characters=[("Ranger01", 45, "2026-01-02")])
    root = fresh_root(tmp_path, world, auto_restart="true", game_exe=client.GAME_PATH.replace("\\", "/"),
                      restart_nvda_on_recovery="false", login_boot_wait=str(BOOT_WAIT),
                      freeze_restart_after=str(FROZEN_AFTER))
    p = subprocess.Popen([PYTHON, "-c", _FARM_THEN_WAIT, str(root / "stop-the-run"), str(root / "scripts" / "farm.py"),
                          "10"], cwd=str(root), env=script_env(root, TIME_SCALE), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, preexec_fn=default_exit_signals)
    result: dict = {}
    reader = threading.Thread(target=lambda: result.update(zip(("out", "err"), p.communicate(timeout=300))),
                              daemon=True)
    reader.start()
    try:
        assert wait_until(lambda: record(world)["kills"], 150), "the farm killed before the close"
        fault(world)
        assert wait_until(lambda: client.starts(world), 120), "the relaunch started the client again"
        stop(p, root)
        reader.join(290)
        assert p.poll() is not None, "the process ended"
    finally:
        if p.poll() is None:
            p.kill()
        reader.join(10)
    r = subprocess.CompletedProcess(p.args, p.returncode, result.get("out", ""), result.get("err", ""))
    said = speech_at(world)
    texts = [s for _, s in said]
    assert STOPPED in texts and OVER in texts, (texts, output(r))
    stop_at = next(t for t, s in said if s == STOPPED)
    # The stop was the run's last word: the recovery ended before its login walk (or anything) began.
    assert texts[texts.index(STOPPED) + 1:] == [OVER], (texts, output(r))
    assert not keys_down_since(world, stop_at + IN_FLIGHT), ("keys after the stop", output(r))
    assert len(client.starts(world)) == 1, "no second start"
    with world.lock:
        assert not game_keys.area(world.state).held, "the game holds no key"
        assert not world.desktop.injected_down, "Windows holds no key"
    assert "Traceback" not in r.stderr, output(r)
