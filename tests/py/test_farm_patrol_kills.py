"""farm_patrol with the combat worker against the practice world's farm map: a stop_when that fires
after five kills makes the call return "stop_when", and the kill heat map of the region is written
under scripts/wall."""

from __future__ import annotations

import json

import pytest

from practice_world.commands import farm
from health_flows import attack_once_watched
from run_flows import WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]

FARM = "Quarry"  # the practice farm map's region word
COMBAT = "attack_skill_1_key = h\nattack_skill_2_key = j\nheal_key = 1\nmp_key = 2\n"


@pytest.fixture
def root(tmp_path, world):
    farm.setup(world)
    # The farm's wear from the engine's first HP question: nothing here drinks, and a loaded machine
    # can spend the character's life starting the engine's process.
    attack_once_watched(world, damage_per_sec=farm.data()["damage_per_sec"])
    return run_root(tmp_path, world, COMBAT)


def test_stop_when_after_five_kills_returns_and_the_heat_map_is_written(run_py, root, world):
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + f"""
import time
corvel.start()
corvel.keypress("e")
t = time.monotonic()
while not corvel.current_map() and time.monotonic() - t < 5:
    time.sleep(0.02)
corvel.enable_single_target_attack()
corvel.enable_mob_hunt({FARM!r})
seen = set()
def five_kills():
    k = corvel.actions._last_kill_time
    if k:
        seen.add(k)
    return len(seen) >= 5
print("result", corvel.farm_patrol({FARM!r}, stop_when=five_kills, watchdog_min=3))
print("kills", len(seen))
corvel.stop()
""", root=root, timeout=240)
    assert "result stop_when" in r.stdout
    assert "kills 5" in r.stdout
    heat = list((root / "scripts" / "wall").glob("*.hotspots.json"))
    assert heat, "no heat map was written"
    data = json.loads(heat[0].read_text(encoding="utf-8"))
    assert data, "the heat map holds no kills"
