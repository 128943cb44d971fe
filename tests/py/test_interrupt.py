"""Ctrl-C during a long C++ wait: the script gets its KeyboardInterrupt at once, not when the wait
would have ended. Each case runs a script in a fresh process, sends it SIGINT while it waits, and
checks how it ended. The bound on the time is generous on purpose: the point is that a 30-60 s wait
does not run out."""

from __future__ import annotations

import os
import signal
import subprocess
import time

import pytest

from conftest import PYTHON, default_exit_signals, module_dir
from run_flows import run_root

pytest_plugins = ["practice_fixtures"]

# Far below any of the waits below, far above a slice of 0.1 s on a loaded machine.
ENDS_WITHIN = 3.0

PRELUDE = """
import signal, sys, threading, time
import corvel
from corvel import agentlink, shared_state
"""

REPORT = """
print("WAITING", flush=True)
t0 = time.monotonic()
try:
    {call}
except KeyboardInterrupt as e:
    print("KeyboardInterrupt", type(e) is KeyboardInterrupt, flush=True)
    sys.exit(7)
print("returned", flush=True)
"""


def start_script(root, code):
    env = dict(os.environ, CORVEL_ROOT=str(root), PYTHONPATH=str(module_dir()), PYTHONDONTWRITEBYTECODE="1")
    return subprocess.Popen([PYTHON, "-c", code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, preexec_fn=default_exit_signals)


def interrupt_while_waiting(p, settle=0.5):
    """Waits for the script's WAITING line, lets it get into the wait, sends SIGINT; returns the output
    and how long the process took to end after the signal."""
    try:
        before = []
        while (line := p.stdout.readline()) not in ("WAITING\n", ""):
            before.append(line)
        assert line == "WAITING\n", "".join(before) + p.stderr.read()
        time.sleep(settle)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=30)
        return out, err, time.monotonic() - sent
    finally:
        if p.poll() is None:
            p.kill()
            p.wait(10)


@pytest.mark.parametrize("call", [
    "corvel.timewait(60)",
    "corvel.sleep(60)",
    "corvel.wait_for('nobody ever says this', timeout=30)",
    "shared_state.game_disconnected.wait(60)",
    "agentlink._call('playerpos', timeout=29.0)",
], ids=["timewait", "sleep", "wait_for", "event", "agent request"])
def test_ctrl_c_ends_a_long_wait_with_keyboard_interrupt(tmp_path, world, call):
    world.faults.silent = "playerpos"  # the request waits its whole time-out unless interrupted
    code = PRELUDE + "agentlink.start()\n" + REPORT.format(call=call)
    out, err, took = interrupt_while_waiting(start_script(run_root(tmp_path, world), code))
    assert "KeyboardInterrupt True\n" in out, out + err
    assert "returned" not in out
    assert took < ENDS_WITHIN


def test_what_a_signal_handler_raises_reaches_the_script_as_the_very_object(tmp_path, world):
    code = PRELUDE + """
class Stop(Exception):
    pass
STOP = Stop("asked to stop")
def handler(signum, frame):
    raise STOP
signal.signal(signal.SIGINT, handler)
print("WAITING", flush=True)
try:
    corvel.timewait(60)
except Stop as e:
    print("same object", e is STOP, flush=True)
"""
    out, err, took = interrupt_while_waiting(start_script(run_root(tmp_path, world), code))
    assert "same object True\n" in out, out + err
    assert took < ENDS_WITHIN


def test_only_the_main_thread_takes_the_interrupt(tmp_path, world):
    # The worker's C++ wait goes on to its end while the main thread takes the Ctrl-C.
    code = PRELUDE + """
done = []
def worker():
    corvel.timewait(1.5)
    done.append("worker returned")
t = threading.Thread(target=worker)
t.start()
print("WAITING", flush=True)
try:
    corvel.timewait(60)
except KeyboardInterrupt:
    t.join(10)
    print("main interrupted;", *done, flush=True)
"""
    out, err, _ = interrupt_while_waiting(start_script(run_root(tmp_path, world), code), settle=0.3)
    assert "main interrupted; worker returned\n" in out, out + err
