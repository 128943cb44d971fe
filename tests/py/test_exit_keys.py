"""The way out of a script that holds keys: whatever ends it (its own end, sys.exit, Ctrl-C, SIGTERM,
SIGHUP), the exit routines run, so the game is left with no key down and the session log gets its
footer. Each case runs a script in a fresh process that walks with a held direction key and holds a
filler key, and ends it mid-hold."""

from __future__ import annotations

import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from practice_world.commands import keys as game_keys
from conftest import PYTHON, default_exit_signals, module_dir
from run_flows import run_root

pytest_plugins = ["practice_fixtures"]

W, THREE = 87, 51

HOLD = """
import sys, time
import corvel
from corvel import agentlink, keyboard, session_log
agentlink.start()
print("LOG", session_log.begin("walker"), flush=True)
keyboard.keydown("w")
keyboard.keydown("3")
print("HOLDING", flush=True)
{then}
"""

THEN = {
    "end": "time.sleep(0.5)",
    "sys.exit": "time.sleep(0.5)\nsys.exit(3)",
    "SIGINT": "corvel.timewait(60)",
    "SIGTERM": "corvel.timewait(60)",
    "SIGHUP": "corvel.timewait(60)",
    "SIGTERM in time.sleep": "time.sleep(60)",
}
SIGNALS = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP,
           "SIGTERM in time.sleep": signal.SIGTERM}


def start_script(root, code):
    env = dict(os.environ, CORVEL_ROOT=str(root), PYTHONPATH=str(module_dir()), PYTHONDONTWRITEBYTECODE="1")
    return subprocess.Popen([PYTHON, "-c", code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, preexec_fn=default_exit_signals)


def read_until(p, start: str) -> str:
    """The script's next output line that begins with `start` (background lines come in between)."""
    seen = []
    while line := p.stdout.readline():
        if line.startswith(start):
            return line
        seen.append(line)
    raise AssertionError("".join(seen) + p.stderr.read())


def game_held(world) -> set[int]:
    with world.lock:
        return set(game_keys.area(world.state).held)


@pytest.mark.parametrize("way_out", list(THEN))
def test_every_way_out_lets_go_of_the_held_keys_and_closes_the_log(tmp_path, world, way_out):
    p = start_script(run_root(tmp_path, world), HOLD.format(then=THEN[way_out]))
    try:
        log_line = read_until(p, "LOG ")
        read_until(p, "HOLDING")
        assert world.wait_until(lambda: {W, THREE} <= game_held(world), 5.0)
        if way_out in SIGNALS:
            time.sleep(0.3)  # into the wait, with the repeaters running
            p.send_signal(SIGNALS[way_out])
        out, err = p.communicate(timeout=30)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait(10)
    # The process ended through the exit routines, not by the signal's own default.
    assert p.returncode not in (-signal.SIGTERM, -signal.SIGHUP), err
    assert game_held(world) == set(), err
    log = Path(log_line[4:].strip()).read_text(encoding="utf-8")
    assert log.rstrip().endswith("----- session log closed (process exit) -----"), log[-500:]
    assert "released at exit: 3, w" in log


def test_a_second_sigterm_ends_the_process_at_once(tmp_path, world):
    # The first SIGTERM starts the normal exit; an exit routine that hangs is cut short by the second.
    code = """
import atexit, time
import corvel
atexit.register(lambda: (print("EXITING", flush=True), time.sleep(60)))
print("WAITING", flush=True)
corvel.timewait(60)
"""
    p = start_script(run_root(tmp_path, world), code)
    try:
        read_until(p, "WAITING")
        time.sleep(0.3)
        p.send_signal(signal.SIGTERM)
        read_until(p, "EXITING")
        sent = time.monotonic()
        p.send_signal(signal.SIGTERM)
        p.wait(10)
        took = time.monotonic() - sent
    finally:
        if p.poll() is None:
            p.kill()
            p.wait(10)
    assert p.returncode == -signal.SIGTERM
    assert took < 5.0
