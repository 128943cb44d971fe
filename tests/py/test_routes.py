"""Routes between maps against the practice world over loopback TCP: travel_to over three maps with
a crossing that does not take at the first attempt, the walk home handing back when a door fails,
and the NPC atlas filled by a walk past the city's service NPCs while a player with a service word
in his name walks about.

The desert road (maps 106-110 of examples/scripts/wall): Glass Hollow (108) -> Dune Road (106) over
its north edge, Dune Road -> Salt Flats (107) through the east edge of the 400-tile-wide map, pushed
through, Salt Flats -> Wind Gap (109) over the north edge, and Salt Flats -> Ember Den (110) through
a gate inside the map. Each case runs the system in a fresh process whose root folder holds a copy
of the example map data.
"""

from __future__ import annotations

import json

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import vision
from practice_world.commands import travel, wanderers
from practice_world.maps import enter_map, load_maps
from run_flows import run_for_result, map_root_at

MAPS = load_maps()

PRELUDE = """
import json, time, corvel
from corvel import agentlink, keyboard
assert agentlink.start(), "the practice agent did not answer"
agentlink.set_key_strategy("dispatch", True)
keyboard.set_delay(0, 0)
out = {}
def wait_position():
    keyboard.keypress("e")
    t = time.monotonic()
    while corvel.current_position() == (0, 0) and time.monotonic() - t < 5:
        time.sleep(0.02)
"""
EPILOGUE = """
out["at"] = list(corvel.current_position())
agentlink.stop()
print("RESULT " + json.dumps(out))
"""


@pytest.fixture
def map_root(bot_root, world):  # noqa: F811
    return map_root_at(bot_root, world)


def run_system(run_py, root, body: str, timeout: float = 180) -> tuple[dict, str]:
    return run_for_result(run_py, root, PRELUDE + body + EPILOGUE, timeout)


def crossings(w):
    with w.lock:
        return [(c[0], c[1]) for c in travel.area(w.state).crossings]


def test_travel_to_crosses_three_maps_and_retries_the_crossing_that_did_not_take(run_py, map_root, world):  # noqa: F811
    enter_map(world, MAPS[108], tile=(30, 12))
    travel.configure(world, stubborn={(106, 107): 25.0})   # longer than one push of 20 s
    out, stdout = run_system(run_py, map_root, """
wait_position()
out["ok"] = corvel.travel_to("Wind Gap", timeout_per_hop=60.0)
out["map_id"] = corvel.current_map_id()
""")
    assert out["ok"] is True, stdout
    assert out["map_id"] == 109
    assert crossings(world) == [(108, 106), (106, 107), (107, 109)]
    assert "[travel]  108 -> 109: 3 crossing(s) \u2014 106 -> 107 -> 109" in stdout
    assert stdout.count("did not take") == 1, stdout
    assert "[travel]  crossing into 107 did not take (attempt 1/3)" in stdout
    for line in ("crossed into 106", "crossed into 107", "crossed into 109", "arrived at 109"):
        assert f"[travel]  {line}\n" in stdout, line


def test_walk_home_hands_back_to_the_callers_recovery_when_a_door_fails(run_py, map_root, world):  # noqa: F811
    enter_map(world, MAPS[106], tile=(392, 30))
    travel.configure(world, closed={(107, 110)})   # the den's door does not open
    out, stdout = run_system(run_py, map_root, """
wait_position()
from corvel import atlas
out["ok"] = atlas.walk_home("ember den")
out["map_id"] = atlas.current_map_id()
""")
    assert out["ok"] is False
    assert out["map_id"] == 107   # where the failed door left it: no walk back, no second plan
    assert crossings(world) == [(106, 107)]
    assert "[atlas]  routing 106 -> 110: 2 hop(s) [107, 110]" in stdout
    assert "[atlas]  crossed into map 107 (salt flats)" in stdout
    assert "[atlas]  hop toward map 110 failed \u2014 handing back to the caller's recovery" in stdout


# Gates on maps smaller than 400 tiles, both ways: the city (120 x 90) and its south gate at y 88-89 to
# Old Quarry (140 x 140), its east gate at x 118-119 to Reed Marsh (160 x 120), and the marsh's east
# gate at x 158-159 to the second Reed Marsh. (call, start map, start tile, destination, crossings)
SMALL_MAP_GATES = [
    ("travel_to", 12, (57, 70), "102", [(12, 102)]),
    ("travel_to", 102, (62, 20), "12", [(102, 12)]),
    ("travel_to", 12, (100, 42), "101", [(12, 101)]),
    ("travel_to", 101, (20, 57), "12", [(101, 12)]),
    ("travel_to", 101, (140, 12), "103", [(101, 103)]),
    ("walk_home", 12, (57, 70), "old quarry", [(12, 102)]),
    ("walk_home", 102, (62, 20), "brightwater", [(102, 12)]),
    ("walk_home", 101, (140, 12), 103, [(101, 103)]),
    # The cave's door closes a corridor two tiles wide, and the cave's own door is on its south edge.
    ("travel_to", 102, (56, 58), "Crystal Cave", [(102, 104)]),
    ("travel_to", 104, (30, 30), "Old Quarry", [(104, 102)]),
]


@pytest.mark.parametrize("call, start, at, dest, expected", SMALL_MAP_GATES,
                         ids=[f"{c[0]}-{c[1]}-to-{c[3]}" for c in SMALL_MAP_GATES])
def test_a_gate_on_a_map_smaller_than_400_tiles_is_crossed_from_either_side(run_py, map_root, world, call, start,
                                                                             at, dest, expected):  # noqa: F811
    enter_map(world, MAPS[start], tile=at)
    want = expected[-1][1]
    walk = (f"corvel.travel_to({dest!r}, timeout_per_hop=60.0, retries=0)" if call == "travel_to"
            else f"atlas.walk_home({dest!r}, hop_timeout=60.0)")
    out, stdout = run_system(run_py, map_root, f"""
wait_position()
from corvel import atlas
out["ok"] = {walk}
out["map_id"] = corvel.current_map_id()
""")
    assert crossings(world) == expected, stdout
    assert out["ok"] is True, stdout
    assert out["map_id"] == want
    assert "did not take" not in stdout and "hop toward map" not in stdout, stdout


# A walk to any tile of a gate, its outermost row or column too: (map, start, gate tile, crossing)
GATE_TILES = [
    (12, (57, 70), (57, 88), (12, 102)),    # the city's south gate, its inner row
    (101, (20, 57), (0, 57), (101, 12)),    # Reed Marsh's west gate, outer column
    # Crossroads (40 x 30): a gate on every edge, each walked to on its outermost row or column.
    (111, (20, 15), (0, 14), (111, 103)),
    (111, (20, 15), (39, 15), (111, 103)),
    (111, (20, 15), (19, 0), (111, 103)),
    (111, (20, 15), (20, 29), (111, 103)),
]


@pytest.mark.parametrize("start, at, tile, crossing", GATE_TILES,
                         ids=[f"{c[0]}-at-{c[2][0]},{c[2][1]}" for c in GATE_TILES])
def test_a_walk_to_a_gate_tile_stands_on_it_and_the_gate_takes_the_character_across(run_py, map_root, world, start,
                                                                                      at, tile, crossing):  # noqa: F811
    enter_map(world, MAPS[start], tile=at)
    out, stdout = run_system(run_py, map_root, f"""
wait_position()
out["ok"] = corvel.goposition({tile[0]}, {tile[1]}, timeout=60.0)
out["map_id"] = corvel.current_map_id()
""")
    assert crossings(world) == [crossing], stdout
    assert out["ok"] is True and out["map_id"] == crossing[1], stdout


def test_a_walk_past_the_city_npcs_writes_the_maps_npc_file_without_the_walking_player(run_py, map_root,
                                                                                         world):  # noqa: F811
    enter_map(world, MAPS[12], tile=(50, 42))
    vision.populate(world, 12)
    # A player whose name holds "grocer", walking round a 40 x 8 loop south of the fountain at 3 tiles a
    # second: a lap takes 32 s, and two sightings 3.5 s or more apart are always more than 3 tiles apart.
    wanderers.add(world, "Grocerina the Bold", loop=[(40, 78), (80, 78), (80, 86), (40, 86)], speed=3.0, map_id=12)
    out, stdout = run_system(run_py, map_root, """
from corvel import memsafe, npc_atlas, patrol
wait_position()
memsafe.safe_to_read("mobsnap")   # the read gate sees the city ...
memsafe._age_map_change(12.0)     # ... and the character has stood in it a while
last = [0.0]
def sweep():
    while time.monotonic() - last[0] < 3.5:
        time.sleep(0.05)
    npc_atlas._last_observe = 0.0   # open the next sweep's window now instead of in 20 s
    patrol._snap_cached(0.0)
    last[0] = time.monotonic()
sweep()
corvel.goposition(60, 42, timeout=30.0)
sweep()
corvel.goposition(72, 44, timeout=30.0)
sweep()
out["grocer"] = npc_atlas.expected_tile("Brightwater", "grocer sam")
out["walker"] = npc_atlas.expected_tile("Brightwater", "Grocerina the Bold")
""")
    path = map_root / "scripts" / "wall" / "Brightwater.npcs.json"
    assert path.exists(), stdout
    doc = json.loads(path.read_text(encoding="utf-8"))
    assert doc["map"] == "Brightwater"
    npcs = doc["npcs"]
    assert set(npcs) == {"ansible space-time storehouse", "potion merchant magnus", "grocer sam", "shard broker"}, npcs
    for n in vision.data()["npcs"]["12"]:
        rec = npcs[n["name"].lower()]
        assert rec["name"] == n["name"] and rec["map"] == "Brightwater" and rec["map_id"] == 12
        assert abs(rec["x"] - n["tile"][0]) <= 1 and abs(rec["y"] - n["tile"][1]) <= 1, rec
    assert out["grocer"] == [npcs["grocer sam"]["x"], npcs["grocer sam"]["y"]]
    assert out["walker"] is None
    assert "[npc-atlas]  recorded service NPC tiles on 'Brightwater' \u2014 scripts/wall/Brightwater.npcs.json" \
        in stdout
