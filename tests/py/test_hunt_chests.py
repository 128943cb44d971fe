"""The hunt picker against the practice world over loopback TCP: a chest in view becomes pending
and is opened (Enter, pause, Enter); a chest that stays after three tries is banned; a hunt leg is
cut when its target leaves the entity list. Each case runs the system in a fresh process whose root
holds a copy of examples/scripts/wall."""

from __future__ import annotations


import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world.commands import chests, spawns
from practice_world.maps import enter_map, load_maps
from run_flows import run_for_result, map_root_at

BRIGHTWATER = load_maps()[12]

PRELUDE = """
import json, threading, time, corvel
from corvel import agentlink, keyboard, memsafe, patrol
assert agentlink.start(), "the practice agent did not answer"
agentlink.set_key_strategy("dispatch", True)
keyboard.set_delay(0, 0)
out = {}
keyboard.keypress("e")
t = time.monotonic()
while corvel.current_position() == (0, 0) and time.monotonic() - t < 5:
    time.sleep(0.02)
memsafe.safe_to_read("mobsnap")
memsafe._age_map_change(12.0)
memsafe.note_result(True)
region = corvel.current_map()
"""

EPILOGUE = """
agentlink.stop()
print("RESULT " + json.dumps(out))
"""


@pytest.fixture
def hunt_root(bot_root, world):  # noqa: F811
    return map_root_at(bot_root, world, "[hunt]\nhunt_world_scale = 1000\n")


def run_system(run_py, root, body: str, timeout: float = 120) -> tuple[dict, str]:
    return run_for_result(run_py, root, PRELUDE + body + EPILOGUE, timeout)


PASSES = """
out["pending"] = []
for i in range({n}):
    patrol._reset_snap_cache()
    patrol._hunt_nearest_tile(region)
    tile = patrol._last_chest_tile()
    out["pending"].append(list(tile) if tile else None)
    patrol._go_open_chest(region)
"""


def test_a_chest_in_view_is_walked_to_and_opened(run_py, hunt_root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    chest = chests.add_chest(world, tile=(54, 40))
    out, stdout = run_system(run_py, hunt_root, PASSES.format(n=2))
    assert out["pending"] == [[54, 40], None], stdout
    assert chests.opened(world) == [chest.id]
    assert "chest in view -> walking to tile (54, 40) to open it (priority)" in stdout
    assert "opened chest (enter, enter)" in stdout


def test_a_chest_still_there_after_three_tries_is_left_alone(run_py, hunt_root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    chest = chests.add_chest(world, tile=(54, 40), stuck=True)
    out, stdout = run_system(run_py, hunt_root, PASSES.format(n=4))
    # Once the character has stood beside it, the chest's tile may read as blocked: the pending tile
    # is then the walkable one beside it.
    assert all(p and max(abs(p[0] - 54), abs(p[1] - 40)) <= 1 for p in out["pending"][:3]), stdout
    assert out["pending"][3] is None, stdout
    assert chests.opened(world) == []
    assert f"chest {chest.id} still there after 3 tries \u2014 skipping it for 120s" in stdout
    assert stdout.count("opened chest (enter, enter)") == 3


def test_a_hunt_leg_is_cut_when_its_target_leaves_the_entity_list(run_py, hunt_root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    spawns.add_spawn_point(world, -9, "Bog Rat", tile=(50, 52))
    spawns.kill_after_snaps(world, -9, 4)  # dies while the character walks there
    out, stdout = run_system(run_py, hunt_root, """
target = patrol._hunt_nearest_tile(region)
out["target"] = list(target) if target else None
pick = patrol._hunt_last_pick()
stop = threading.Event()
def keep_fresh():  # the blocking readers (the combat worker) keep the cache fresh during a leg
    while not stop.is_set():
        patrol._snap_cached(0.15)
        time.sleep(0.1)
threading.Thread(target=keep_fresh, daemon=True).start()
patrol._spin_arm("hunt", pick, None, region)
out["arrived"] = corvel.goposition(pick["tile"][0], pick["tile"][1], timeout=60.0)
patrol._spin_disarm()
stop.set()
out["reason"] = patrol._spin_reason()
""", timeout=120)
    assert out["target"] == [50, 52], stdout
    assert out["arrived"] is False, stdout
    assert out["reason"] == "target-gone", stdout
    assert "target 'Bog Rat' left the entity list (dead/stolen)" in stdout


def test_the_picker_takes_the_walkable_target_over_a_nearer_one_behind_a_wall(run_py, hunt_root, world):  # noqa: F811
    # Brightwater's temple is solid from x 70 to 95: the rat across it is nearer in a straight line
    # (29 tiles) but a walk of about 45 round the temple; the one down the open street is 35 away.
    enter_map(world, BRIGHTWATER, tile=(68, 20))
    spawns.add_spawn_point(world, -7, "Bog Rat", tile=(97, 20))
    spawns.add_spawn_point(world, -8, "Bog Rat", tile=(68, 55))
    out, stdout = run_system(run_py, hunt_root, """
t = time.monotonic()
while corvel.navigation._walls_map != region and time.monotonic() - t < 5:  # the map's walls load
    time.sleep(0.02)
out["walls"] = corvel.navigation._walls_map
target = patrol._hunt_nearest_tile(region)
out["target"] = list(target) if target else None
""")
    assert out["walls"] == "Brightwater", stdout
    assert out["target"] == [68, 55], stdout
