"""What the death flows share: the example farm script, armed with its own resume, on the practice farm,
where the game kills the character; judged from the world's record (deaths, respawns, the map the
character stands on, kills, the keys a dead character was sent and what the user heard).

    run = Farm(fresh_root(tmp_path, world), game_minutes=5.0)   # the farm at most this long
    assert wait_until(lambda: record(world)["kills"], 150, run)
    run.stop()          # what the flow checks has happened: the farm's own stop condition holds
    r = run.wait()

Each flow runs the example in a fresh root against its own world, engine and world on one sped-up clock.
"""

from __future__ import annotations

import re
import shutil
import subprocess
import threading
import time
from contextlib import contextmanager
from pathlib import Path

import pytest

from conftest import PYTHON, REPO
from practice_world import World, clock
from practice_world.commands import death, farm, spawns, town
from run_flows import script_env

EXAMPLES = REPO / "examples"
CITY, QUARRY = 12, 102
TIME_SCALE = 2.0       # a walk through the city's gate: a key-up late by a real-time hop must not cross back
VK_A, VK_D = 65, 68

# The example farm as its user starts it, with one more way to end: its patrol's stop condition also
# holds once the flow's stop file exists, so a flow that saw what it checks ends the farm as its
# deadline would, instead of waiting the deadline out.
_FARM_WITH_STOP_FILE = """
import os, runpy, sys
import corvel
stop_file, script = sys.argv[1], sys.argv[2]
patrol = corvel.farm_patrol
def farm_patrol(*args, stop_when, **kwargs):
    return patrol(*args, stop_when=lambda: os.path.exists(stop_file) or stop_when(), **kwargs)
corvel.farm_patrol = farm_patrol
sys.argv = sys.argv[2:]
runpy.run_path(script, run_name="__main__")
"""


def fresh_root(tmp: Path, world, **settings) -> Path:
    root = tmp / "root"
    shutil.copytree(EXAMPLES / "scripts", root / "scripts",
                    ignore=shutil.ignore_patterns("*.learn.json", "*.hotspots.json", "*.spawns.json", "*.collmap"))
    text = (EXAMPLES / "config.ini").read_text(encoding="utf-8")
    text = re.sub(r"(?m)^agent_host *=.*$", f"agent_host = {world.host}", text)
    text = re.sub(r"(?m)^agent_port *=.*$", f"agent_port = {world.port}", text)
    for key, value in settings.items():
        text, n = re.subn(rf"(?m)^{key} *=.*$", f"{key} = {value}", text)
        if not n:
            text += f"\n{key} = {value}\n"
    (root / "config.ini").write_text(text, encoding="utf-8")
    return root


class Farm:
    """The example farm script running against the world for at most `game_minutes`; `stop()` ends it
    as its deadline would."""

    def __init__(self, root: Path, game_minutes: float):
        env = script_env(root, TIME_SCALE)
        real_minutes = game_minutes / TIME_SCALE
        self._stop_file = root / "stop-the-farm"
        self.result: subprocess.CompletedProcess | None = None
        argv = [PYTHON, "-c", _FARM_WITH_STOP_FILE, str(self._stop_file), str(root / "scripts" / "farm.py"),
                f"{real_minutes:g}"]
        self._thread = threading.Thread(target=lambda: setattr(self, "result", subprocess.run(
            argv, cwd=str(root), env=env, capture_output=True, text=True, timeout=real_minutes * 60 + 240)),
            daemon=True)
        self._thread.start()

    def running(self) -> bool:
        return self._thread.is_alive()

    def stop(self) -> None:
        self._stop_file.touch()

    def wait(self) -> subprocess.CompletedProcess:
        self._thread.join()
        assert self.result is not None
        return self.result


def wait_until(pred, timeout: float, farm_run: Farm | None = None) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if pred():
            return True
        if farm_run is not None and not farm_run.running():
            return pred()
        time.sleep(0.05)
    return False


def record(w) -> dict:
    with w.lock:
        a = death.area(w.state)
        return {"died_at": list(a.died_at), "respawned_at": list(a.respawned_at),
                "keys_while_dead": list(a.keys_while_dead), "moves_while_dead": a.moves_while_dead,
                "kills": [t for sid, t in spawns.area(w.state).kills], "map": w.state.map_id}


@pytest.fixture
def world(request):
    """The practice farm and the city it restocks in, whose shops the example's resume visits when potions
    are low; parametrized indirectly with True, on the farm's own spawn clock."""
    with sped_up_world() as w:
        farm.setup(w, spawn_clock=getattr(request, "param", False))
        town.setup(w)
        yield w


@contextmanager
def sped_up_world():
    """A started world on the flows' clock; stopped on the way out, where a world that broke itself
    fails the test."""
    clock.set_scale(TIME_SCALE)
    w = World()
    w.start(port=0)
    try:
        yield w
    finally:
        w.stop()
        clock.reset()
    assert not w.errors, "the practice world failed:\n" + "\n".join(w.errors)


def output(r) -> str:
    return f"exit {r.returncode}\n{r.stdout[-6000:]}\n{r.stderr[-3000:]}"


# A key already on its way when the character fell (the death lines travel to the engine as a key
# travels to the game) is no walk into the menu; one after that is.
IN_FLIGHT = 0.5


def no_walking_key_reached_the_menu(rec: dict) -> None:
    def since_death(t: float) -> float:
        return t - max((d for d in rec["died_at"] if d <= t), default=t)
    walking = [(round(since_death(t), 2), vk, rep) for t, vk, rep in rec["keys_while_dead"]
               if (rep or vk in (VK_A, VK_D)) and since_death(t) > IN_FLIGHT]
    assert not walking, f"walking keys reached the respawn menu (seconds after the death, key, repeat): {walking}"
    assert rec["moves_while_dead"] == 0


def on_the_quarry(w) -> bool:
    with w.lock:
        return w.state.map_id == QUARRY


def killing_on_the_quarry_since(w, since: float) -> bool:
    """Back on the farm map and a kill there after game time `since`: the farm farms again."""
    return on_the_quarry(w) and any(t > since for t in record(w)["kills"])
