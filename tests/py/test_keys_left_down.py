"""Keys the game could be left holding: a key-up lost while the agent was away, a key an earlier run
left down, and the keys of threads still pressing when the run stops. The game's bindings ignore
SendInput, so whatever misses the agent stays down in the game (the practice world plays it so).
The flows with a run are scripts in a fresh process that wait on their stdin between steps, so the
test can look at the game's held keys at exactly that point."""

from __future__ import annotations

import os
import subprocess

import pytest

from corvel import keyboard
from conftest import PYTHON, module_dir
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import outage
from practice_world import run_control as rc
from practice_world.commands import keys as game_keys
from run_flows import WHOLE_LINE_PRINT, run_root

W, J, H, ONE = 87, 74, 72, 49


def game_held(w) -> set[int]:
    with w.lock:
        return set(game_keys.area(w.state).held)


def hold_in_game(w, *vks: int) -> None:
    """Keys the game counts as held although nobody here holds them (another run, an outage)."""
    w.update(lambda s: game_keys.area(s).held.update(vks))


# ---- a key-up that missed the agent ----------------------------------------------------------

def test_a_key_up_lost_in_an_outage_goes_again_when_the_agent_is_back(game):
    keyboard.keydown("w")
    assert wait_until(lambda: W in game_held(game))
    outage.agent_away(game)
    keyboard.keyup("w")                       # past the agent: SendInput, which the game ignores
    assert W in game_held(game)
    assert keyboard._owed_key_ups() == [W]
    outage.agent_back(game)
    assert wait_until(lambda: W not in game_held(game), 20.0), "the key stayed down after the agent came back"
    assert wait_until(lambda: keyboard._owed_key_ups() == [], 2.0)


def test_a_key_up_the_game_took_owes_nothing(game):
    keyboard.keydown("w")
    keyboard.keyup("w")
    assert keyboard._owed_key_ups() == []
    assert game_held(game) == set()


# ---- flows with a run --------------------------------------------------------------------------

class Script:
    """A script in a fresh process; `step(marker)` lets it run to its next `print(marker)`."""

    def __init__(self, root, code: str):
        env = dict(os.environ, CORVEL_ROOT=str(root), PYTHONPATH=str(module_dir()), PYTHONDONTWRITEBYTECODE="1")
        self.p = subprocess.Popen([PYTHON, "-c", "import corvel\n" + WHOLE_LINE_PRINT + code], env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        self.out: list[str] = []

    def until(self, marker: str) -> str:
        while line := self.p.stdout.readline():
            self.out.append(line)
            if line.startswith(marker):
                return line
        raise AssertionError("".join(self.out) + self.p.stderr.read())

    def go(self) -> None:
        self.p.stdin.write("\n")
        self.p.stdin.flush()

    def finish(self, timeout: float = 60) -> str:
        out, err = self.p.communicate(timeout=timeout)
        assert self.p.returncode == 0, "".join(self.out) + out + err
        return "".join(self.out) + out

    def kill(self) -> None:
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait(10)


@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world, extra="[combat]\nkeys_attack = j\n")


@pytest.fixture
def script(root):
    made = []

    def make(code):
        s = Script(root, code)
        made.append(s)
        return s
    yield make
    for s in made:
        s.kill()


def test_start_and_every_reconnect_let_the_run_keys_go(script, world):
    hold_in_game(world, W, J, ONE)            # left down by a run that ended in an outage
    s = script("""
import sys
corvel.start()
print("STARTED", flush=True)
sys.stdin.readline()
corvel.stop()
""")
    s.until("STARTED")
    # Only the keys left down before: the run's own presses (its health poll's R) go down and up meanwhile.
    assert not game_held(world) & {W, J, ONE}, f"start left a direction, combat or potion key down: {game_held(world)}"
    outage.agent_away(world)
    hold_in_game(world, W, H)                 # H is not a key of this run: it stays
    outage.agent_back(world)
    assert world.wait_until(lambda: game_held(world) == {H}, 20.0), game_held(world)
    s.go()
    s.finish()


SWING_AND_WALK = """
import random, sys, threading, time
from corvel import keyboard
random.seed({seed})
for round in range({rounds}):
    corvel.start()
    quit = threading.Event()
    def swinger():
        while not quit.is_set():
            try:
                keyboard.keypress("j", delay_down=0.03)
            except SystemExit:           # the stop: this swinger has not noticed yet
                time.sleep(0.01)
    def walker():
        while not quit.is_set():
            keyboard.release_movement_keys()
            keyboard.keydown(random.choice("wasd"))
            time.sleep(0.04)
    threads = [threading.Thread(target=f, daemon=True) for f in {who}]
    for t in threads:
        t.start()
    time.sleep(random.uniform(0.05, 0.3))
    corvel.stop()
    print("STOPPED", round, flush=True)
    sys.stdin.readline()
    quit.set()
    for t in threads:
        t.join(5)
    keyboard.release_all()
"""


# The walker lets its key go just before each key-down: a stop that comes between the two must still
# see that key-up through the agent before it closes the link.
@pytest.mark.parametrize("who", ["[swinger]", "[walker]", "[swinger, walker]"])
def test_a_stop_while_threads_press_leaves_no_key_down(script, world, who):
    rounds = 8
    s = script(SWING_AND_WALK.format(seed=7, rounds=rounds, who=who))
    left = []
    for _ in range(rounds):
        line = s.until("STOPPED")
        held = game_held(world)
        if held:
            left.append((line.strip(), sorted(held)))
            world.update(lambda st: game_keys.area(st).held.clear())
        s.go()
    s.finish(120)
    assert left == [], "keys the game still held after stop()"


# ---- stop twice ---------------------------------------------------------------------------------

def test_a_second_stop_after_the_runs_own_says_nothing(script, world):
    s = script("""
import threading
corvel.start()
try:
    t = threading.Thread(target=corvel.stop)   # the patrol's watchdog stops the run from its thread
    t.start()
    t.join()
finally:
    corvel.stop()
print("DONE", flush=True)
""")
    out = s.finish()
    assert rc.spoken(world).count("Bot stopped.") == 1
    assert "the game is not answering" not in out


def test_a_stop_with_no_run_up_is_quiet(script, world):
    out = script("""
corvel.stop()
try:
    corvel.check_abort()
except SystemExit as e:
    print("exit:", e)
""").finish()
    assert "Bot stopped." not in rc.spoken(world)
    assert "the game is not answering" not in out
    assert "exit: Script aborted by user." in out
