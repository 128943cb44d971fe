"""The example farm script farms the practice farm for five minutes on a fresh root, then a second,
short run farms on: what a user gets from the whole engine. Engine and world run on a sped-up clock
together (TIME_SCALE game seconds a real second), so the five minutes of the game take a fraction of that.

One five-minute run serves every check of this module (a module fixture): monsters killed and come
back, a potion drunk when HP ran low, both spawn zones of the map farmed, the learned files written
under the map's own name and read back by the second run, every key let up at the end, and the end
of the run said once.
"""

from __future__ import annotations

import json
import re
import shutil
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import PYTHON, REPO, SUITE_TIME_SCALE
from practice_world import World, clock
from practice_world.commands import farm, fights, health, spawns, tally
from health_flows import attack_once_watched
from run_flows import script_env

EXAMPLES = REPO / "examples"
MAP = "Old Quarry"
LEARNED = (".learn.json", ".hotspots.json", ".spawns.json")
FIRST_MINUTES = 5.0
SECOND_MINUTES = 1.5   # past the spawn store's and the recorder's save cadence (a minute, half a minute)
TIME_SCALE = 2 * SUITE_TIME_SCALE   # twice the suite's: the farm ground has no gate a late key-up could cross


def fresh_root(tmp: Path, world) -> Path:
    """The example root with nothing a run learned, its settings aimed at `world`."""
    root = tmp / "root"
    wall = root / "scripts" / "wall"
    wall.mkdir(parents=True)
    for f in (EXAMPLES / "scripts" / "wall").iterdir():
        if not f.name.endswith(LEARNED + (".collmap",)):
            shutil.copy(f, wall)
    shutil.copy(EXAMPLES / "scripts" / "farm.py", root / "scripts")
    text = (EXAMPLES / "config.ini").read_text(encoding="utf-8")
    text = re.sub(r"(?m)^agent_host *=.*$", f"agent_host = {world.host}", text)
    text = re.sub(r"(?m)^agent_port *=.*$", f"agent_port = {world.port}", text)
    (root / "config.ini").write_text(text, encoding="utf-8")
    return root


def setting(root: Path, key: str) -> str:
    return re.search(rf"(?m)^{key} *= *(.*)$", (root / "config.ini").read_text(encoding="utf-8")).group(1).strip()


class Watch:
    """The character's tile and HP, sampled ten times a second while a run farms."""

    def __init__(self, world):
        self.world, self.tiles, self.hp = world, set(), []
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._done.wait(0.1):
            with self.world.lock:
                s = self.world.state
                if s.map_name == MAP:
                    self.tiles.add(tuple(s.player.tile))
                self.hp.append((time.monotonic(), s.player.hp))

    def stop(self):
        self._done.set()
        self._thread.join()


def farm_script(root: Path, minutes: float) -> subprocess.CompletedProcess:
    env = script_env(root, TIME_SCALE)
    # The script times its farm with Python's own clock: real minutes.
    real_minutes = minutes / TIME_SCALE
    return subprocess.run([PYTHON, str(root / "scripts" / "farm.py"), f"{real_minutes:g}"], cwd=str(root), env=env,
                          capture_output=True, text=True, timeout=real_minutes * 60 + 180)


def learned_files(root: Path) -> dict[str, object]:
    wall = root / "scripts" / "wall"
    return {f.name: json.loads(f.read_text(encoding="utf-8")) for f in sorted(wall.iterdir())
            if f.name.endswith(LEARNED)}


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    clock.set_scale(TIME_SCALE)
    w = World()
    w.start(port=0)
    try:
        farm.setup(w)
        # The farm's wear begins at each run's first HP question: at this scale it kills in under half a
        # minute of real time, which a loaded machine can spend starting the engine's process.
        wear = farm.data()["damage_per_sec"]
        attack_once_watched(w, damage_per_sec=wear)
        root = fresh_root(tmp_path_factory.mktemp("farm"), w)
        watch = Watch(w)
        first = farm_script(root, FIRST_MINUTES)
        watch.stop()
        with w.lock:
            kills = list(spawns.area(w.state).kills)
            deaths = list(fights.area(w.state).deaths)
            presses = list(health.area(w.state).presses)
            hp_at_drink = list(health.area(w.state).hp_at_drink)
        after_first = tally.now(w)
        files_first = learned_files(root)
        attack_once_watched(w, damage_per_sec=wear)
        second = farm_script(root, SECOND_MINUTES)
        files_second = learned_files(root)
        yield {"root": root, "first": first, "second": second, "watch": watch, "kills": kills, "deaths": deaths,
               "presses": presses, "hp_at_drink": hp_at_drink, "after_first": after_first, "files_first": files_first,
               "files_second": files_second}
    finally:
        w.stop()
        clock.reset()
    assert not w.errors, "the practice world failed:\n" + "\n".join(w.errors)


def test_both_runs_farm_to_their_end(run):
    for name in ("first", "second"):
        r = run[name]
        assert r.returncode == 0, f"{name} run: exit {r.returncode}\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}"
        assert "farm_patrol returned 'stop_when'" in r.stdout, f"{name} run did not farm to its time:\n" \
                                                               f"{r.stdout[-3000:]}"


def test_monsters_killed_come_back_and_are_killed_again(run):
    spawn_points = {s["id"] for s in farm.data()["spawns"]}
    killed = [sid for sid, _ in run["kills"] if sid in spawn_points]
    assert len(killed) > len(spawn_points), f"{len(killed)} kills of {len(spawn_points)} spawn points"
    assert any(killed.count(sid) > 1 for sid in spawn_points), "no spawn point's monster was killed twice"


def test_a_red_potion_is_drunk_once_hp_ran_below_min_hp(run):
    min_hp = int(setting(run["root"], "min_hp"))
    hp = run["watch"].hp
    drunk = [t for t, slot, taken in run["presses"] if slot == "red" and taken]
    assert drunk, f"no red potion drunk; lowest HP {min(h for _, h in hp)}"
    # The game's own HP when the first potion went down (a heal that follows its reading at once can
    # leave the dip too short for the watch's samples to see).
    first_hp = next(h for t, slot, h in run["hp_at_drink"] if slot == "red")
    assert first_hp < min_hp, f"the first potion came at HP {first_hp} (min_hp {min_hp})"


def test_the_farm_fights_in_every_spawn_zone_of_the_map(run):
    # A zone is farmed when the character stood in it or killed a monster standing in it: a ranged
    # class fights the elite from its attack range, outside the zone's edge.
    zones = json.loads((EXAMPLES / "scripts" / "wall" / "spawn_zones.json").read_text())[str(farm.data()["map_id"])]
    tiles = run["watch"].tiles
    killed_on = [tile for _, _, tile, _ in run["deaths"]]

    def inside(z, x, y):
        return z["x1"] <= x <= z["x2"] and z["y1"] <= y <= z["y2"]

    missed = [z["type"] for z in zones
              if not any(inside(z, x, y) for x, y in tiles) and not any(inside(z, x, y) for x, y in killed_on)]
    xs, ys = [x for x, _ in tiles], [y for _, y in tiles]
    assert not missed, (f"never fought in the zone(s) {missed}; {len(tiles)} tiles walked, "
                        f"x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}; kills on {sorted(set(killed_on))}")
    assert any(inside(zones[0], x, y) for x, y in tiles), "never stood on the farm's own spawn ground"


def test_the_learned_files_carry_the_map_name_and_what_was_learned(run):
    files = run["files_first"]
    assert sorted(files) == sorted(MAP + suffix for suffix in LEARNED), f"learned files: {sorted(files)}"
    assert files[MAP + ".learn.json"]["walkable"], "no walkable tile learned"
    assert sum(files[MAP + ".hotspots.json"].values()) > 0, "the heat map holds no kill"
    # A re-kill gap is the time between two kills the combat worker confirmed on one spawn slot: it is
    # booked only when the kill finds the slot that observation made, i.e. both keyed the same map.
    assert "re-kill gap" in run["first"].stdout, "no confirmed kill found its spawn slot"
    slots = files[MAP + ".spawns.json"]["slots"]
    assert any(s.get("rekill") for s in slots.values()), f"no slot holds a re-kill gap: {slots}"


def test_the_second_run_reads_back_what_the_first_learned(run):
    first, second = run["files_first"], run["files_second"]
    missing = [MAP + suffix for suffix in LEARNED if MAP + suffix not in first or MAP + suffix not in second]
    assert not missing, f"not there to read back: {missing}; after the first run {sorted(first)}, " \
                        f"after the second {sorted(second)}"
    learn1, learn2 = first[MAP + ".learn.json"], second[MAP + ".learn.json"]
    assert learn2["updated"] > learn1["updated"], "the second run never saved what it learned"
    walk1, walk2 = {tuple(t) for t in learn1["walkable"]}, {tuple(t) for t in learn2["walkable"]}
    assert walk1 <= walk2, f"walkable tiles {len(walk1)} -> {len(walk2)}, {len(walk1 - walk2)} lost"
    heat1, heat2 = first[MAP + ".hotspots.json"], second[MAP + ".hotspots.json"]
    lost = {k: v for k, v in heat1.items() if heat2.get(k, 0) < v}
    assert not lost and sum(heat2.values()) > sum(heat1.values()), f"heat map cells lost or not grown: {lost}"
    slots1, slots2 = first[MAP + ".spawns.json"]["slots"], second[MAP + ".spawns.json"]["slots"]
    fewer = {k: (s["seen_count"], slots2.get(k, {}).get("seen_count", 0)) for k, s in slots1.items()
             if slots2.get(k, {}).get("seen_count", 0) < s["seen_count"]}
    assert not fewer, f"slots the second run counted from scratch (seen before, after): {fewer}"
    assert sum(s["seen_count"] for s in slots2.values()) > sum(s["seen_count"] for s in slots1.values())


def test_the_end_lets_every_key_up_and_is_said_once(run):
    assert run["after_first"]["held_keys"] == [], f"keys held after the run: {run['after_first']['held_keys']}"
    said = [line for line in run["first"].stdout.splitlines() if line.startswith("[speak] ")]
    assert said.count("[speak] Bot stopped.") == 1, "\n".join(said[-20:])
