"""Death and the way back, as a user meets them: the example farm script, armed with its own resume, on the
practice farm, where the game kills the character. Judged from the world's record: deaths, respawns, the
map the character stands on, kills, the keys a dead character was sent and what the user heard.

Each flow runs the example in a fresh root against its own world, engine and world on one sped-up clock.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import PYTHON, REPO, module_dir
from practice_world import World, clock
from practice_world import run_control as rc
from practice_world.commands import death, farm, spawns

EXAMPLES = REPO / "examples"
CITY, QUARRY = 12, 102
TIME_SCALE = 2.0       # a walk through the city's gate: a key-up late by a real-time hop must not cross back
VK_A, VK_D = 65, 68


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
    """The example farm script running against the world; the world's clock sped up meanwhile."""

    def __init__(self, root: Path, game_minutes: float):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(p for p in [str(module_dir()), os.environ.get("PYTHONPATH", "")] if p)
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        env["CORVEL_ROOT"] = str(root)
        env["CORVEL_TEST_TIME_SCALE"] = f"{TIME_SCALE:g}"
        real_minutes = game_minutes / TIME_SCALE
        self.result: subprocess.CompletedProcess | None = None
        self._thread = threading.Thread(target=lambda: setattr(self, "result", subprocess.run(
            [PYTHON, str(root / "scripts" / "farm.py"), f"{real_minutes:g}"], cwd=str(root), env=env,
            capture_output=True, text=True, timeout=real_minutes * 60 + 240)), daemon=True)
        self._thread.start()

    def running(self) -> bool:
        return self._thread.is_alive()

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
def world():
    clock.set_scale(TIME_SCALE)
    w = World()
    w.start(port=0)
    farm.setup(w)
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


def test_a_plain_farm_that_dies_respawns_walks_back_and_kills_again(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world), game_minutes=5.0)
    assert wait_until(lambda: record(world)["kills"], 150, run), "the farm killed before the death"
    death.kill(world, "Quarry Mite")
    assert wait_until(lambda: record(world)["respawned_at"], 60, run), "respawned in the city"
    assert wait_until(lambda: on_the_quarry(world), 90, run), "walked back to the farm map"
    back = clock.now()
    assert wait_until(lambda: any(t > back for t in record(world)["kills"]), 120, run), "killing again"
    r = run.wait()
    assert r.returncode == 0, output(r)
    rec = record(world)
    assert len(rec["died_at"]) == 1 and len(rec["respawned_at"]) == 1
    no_walking_key_reached_the_menu(rec)
    assert "arming the farm again and walking back to the farm map" in r.stdout, output(r)


def test_a_second_death_on_the_way_back_is_respawned_at_once_and_no_alarm_is_raised(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world), game_minutes=4.0)
    assert wait_until(lambda: record(world)["kills"], 150, run), "the farm killed before the death"
    death.kill(world, "Quarry Mite")
    assert wait_until(lambda: record(world)["respawned_at"], 60, run), "respawned in the city"
    with world.lock:
        start = world.state.player.tile
    # Dead again while the resume walks the city toward its gate.
    assert wait_until(lambda: world.state.player.tile != start, 30, run), "the resume walks back"
    death.kill(world, "Bog Lurker")
    assert wait_until(lambda: len(record(world)["respawned_at"]) == 2, 60, run), "the second death is respawned"
    rec = record(world)
    # The respawn script's own time: its menu search, the box and the map's load, not a walk's time-outs.
    assert rec["respawned_at"][1] - rec["died_at"][1] < 30.0, rec
    r = run.wait()
    said = rc.spoken(world)
    no_walking_key_reached_the_menu(record(world))
    assert "Died again on the way back. Resurrecting." in said, said
    assert not [s for s in said if "stopped moving your character" in s or "Restarting the game" in s
                or "Manual login needed" in s], said
    assert "Traceback" not in r.stderr, output(r)


def test_a_used_budget_rides_home_to_the_city_says_so_and_ends_cleanly(tmp_path, world):
    run = Farm(fresh_root(tmp_path, world, farm_stop_after_hours="0.01"), game_minutes=6.0)
    r = run.wait()
    said = rc.spoken(world)
    assert "Farming time budget is used. Going to the city and stopping." in said, output(r)
    assert "Session finished." in said, said
    assert "I do not know which city to return to." not in " ".join(said)
    with world.lock:
        assert world.state.map_id == CITY, f"ended on map {world.state.map_id}"
    assert r.returncode == 0, output(r)


def test_a_budget_used_with_no_recent_kill_waits_for_the_next_kill_before_riding_home(tmp_path, world):
    # Nothing stands on the farm: when the 36 s budget is used, no kill lies within the last three
    # minutes, so the session farms on for the next kill instead of leaving the fight it may be in.
    with world.lock:
        points = dict(spawns.area(world.state).points)
    spawns.configure(world, periods={p.species: 1e9 for p in points.values()})
    for sid in points:
        spawns.kill(world, sid)
    start = clock.now()
    run = Farm(fresh_root(tmp_path, world, farm_stop_after_hours="0.01"), game_minutes=6.0)
    # Well past the budget (36 s of farming) and no kill yet: the session is still farming.
    while clock.now() - start < 120.0 and run.running():
        time.sleep(0.1)
    assert run.running(), output(run.wait())
    assert "Farming time budget is used. Going to the city and stopping." not in rc.spoken(world)
    for sid in points:
        spawns.respawn_now(world, sid)
    back = clock.now()
    r = run.wait()
    said = rc.spoken(world)
    kills = [t for t in record(world)["kills"] if t >= back]
    assert kills, output(r)
    assert "Farming time budget is used. Going to the city and stopping." in said, output(r)
    with world.lock:
        assert world.state.map_id == CITY, f"ended on map {world.state.map_id}"
    assert r.returncode == 0, output(r)


VK_W, VK_V = 87, 86


def crossing_the_north_gate(w) -> bool:
    """The restock trip holds the way up on Old Quarry's northern rows: its crossing of the gate."""
    from practice_world.commands import keys as game_keys
    with w.lock:
        return (w.state.map_id == QUARRY and w.state.player.tile[1] <= 3
                and VK_W in game_keys.area(w.state).held)


def test_a_death_on_the_gate_as_the_trip_crosses_respawns_and_the_trip_stands_down(tmp_path, world):
    from practice_world.commands import health
    health.set_stock(world, red=5, blue=60)   # below the example's restock_hp_min: a trip at once
    run = Farm(fresh_root(tmp_path, world), game_minutes=4.0)
    assert wait_until(lambda: crossing_the_north_gate(world), 240, run), "the trip walked onto the north gate"
    death.kill(world, "Quarry Mite")
    if not wait_until(lambda: record(world)["respawned_at"], 60, run):
        rec = record(world)
        keys = [(round(t - rec["died_at"][0], 2), vk) for t, vk, _ in rec["keys_while_dead"]]
        pytest.fail(f"the respawn menu was never answered; keys the dead character took: {keys}\n"
                    + output(run.wait()))
    r = run.wait()
    rec = record(world)
    died = rec["died_at"][0]
    # The respawn script presses "s" and Enter only: a "w" after the death is the crossing walking on.
    walked = [round(t - died, 2) for t, vk, _ in rec["keys_while_dead"]
              if vk == VK_W and t - died > IN_FLIGHT]
    assert not walked, f"the crossing pressed the way up into the respawn menu at {walked} s after the death"
    no_walking_key_reached_the_menu(rec)
    assert "character DIED" in r.stdout, output(r)
    # From the death to the resume: the trip stood down, with no second crossing and no retry.
    died_line = r.stdout.find("character DIED")
    resumed = r.stdout.find("arming the farm again", died_line)
    assert resumed > died_line, output(r)
    meanwhile = r.stdout[died_line:resumed]
    assert "crossing from here" not in meanwhile and "retrying in" not in meanwhile, meanwhile
    # The resume arms the radar ("v") once the character is back, never into the menu.
    assert not [t for t, vk, _ in rec["keys_while_dead"] if vk == VK_V], "the resume ran while the character lay dead"
