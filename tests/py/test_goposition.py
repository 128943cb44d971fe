"""Walking to a tile and leaving a map, against the practice world over loopback TCP.

goposition plans over the example map's walls and walks merged legs: it reaches tiles behind
walls, goes round a wall the map data does not know and round a monster standing in the way, walks
to a tile beside a target that cannot be stood on, and gives up on a target deep inside a wall.
walk_off_map holds the direction against a walled stretch of an edge, slides along it to the open
stretch and crosses; with no map known it refuses to start.

Each case runs the system in a fresh process whose root folder holds a copy of
examples/scripts/wall, so the walls it plans over are the walls the practice game refuses.
"""

from __future__ import annotations


import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import layouts
from practice_world.commands import keys as game_keys
from practice_world.commands import travel, walking
from practice_world.maps import enter_map, load_maps
from run_flows import map_root_at, run_for_result, run_for_result_beside

MAPS = load_maps()
BRIGHTWATER, REED_MARSH, FAR_MARSH = MAPS[12], MAPS[101], MAPS[103]

PRELUDE = """
import json, time, corvel
from corvel import agentlink, keyboard, navigation as nav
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
out["held"] = keyboard.held_keys()
out["at"] = list(corvel.current_position())
out["map"] = corvel.current_map()
agentlink.stop()
print("RESULT " + json.dumps(out))
"""


@pytest.fixture
def map_root(bot_root, world):  # noqa: F811
    return map_root_at(bot_root, world)


def run_system(run_py, root, body: str, timeout: float = 120) -> tuple[dict, str]:
    return run_for_result(run_py, root, PRELUDE + body + EPILOGUE, timeout)


def tile(w):
    with w.lock:
        return w.state.player.tile


def near(a, b, tol):
    return abs(a[0] - b[0]) <= tol and abs(a[1] - b[1]) <= tol


def line_tiles(a, b):
    """The tiles of the straight line from a to b (end points included)."""
    n = max(abs(b[0] - a[0]), abs(b[1] - a[1]))
    return {(a[0] + round((b[0] - a[0]) * i / n), a[1] + round((b[1] - a[1]) * i / n)) for i in range(n + 1)}


# (what, start, target, tiles only the game knows, whether a monster stands half way, result,
#  where the character ends within ARRIVE_TOL, a line the walk prints)
ROUTES = [
    ("round the fountain", (50, 52), (66, 52), [], False, True, (66, 52), "[navigation] A* waypoints: "),
    ("round a wall the map data lacks", (48, 42), (60, 42), [(54, y) for y in range(39, 46)], False, True,
     (60, 42), "[nav] re-routing to"),
    ("round a monster standing in the way", (48, 34), (58, 34), [], True, True, (58, 34), "[navigation] A* waypoints: "),
    ("beside a target that cannot be stood on", (50, 52), (58, 52), [], False, True, (57, 52),
     "[navigation] 58,52 is not walkable (an NPC or scenery) \u2014 going to 57,52 beside it"),
]


@pytest.mark.parametrize("what, start, target, unknown, monster, result, end, printed", ROUTES,
                         ids=[r[0] for r in ROUTES])
def test_goposition_reaches_tiles_the_straight_line_cannot(run_py, map_root, world, what, start, target,  # noqa: F811
                                                           unknown, monster, result, end, printed):
    enter_map(world, BRIGHTWATER, tile=start)
    with world.lock:
        world.state.walls |= set(unknown)
    if monster:
        mid = ((start[0] + target[0]) // 2, start[1])
        world.add_mob("Bog Rat", tile=mid, hp=300)
    out, stdout = run_system(run_py, map_root, f"""
wait_position()
out["start"] = list(corvel.current_position())
out["ok"] = corvel.goposition({target[0]}, {target[1]}, timeout=60.0)
""")
    assert out["start"] == list(start)
    assert out["ok"] is result, stdout
    assert near(tile(world), end, 2), (tile(world), stdout)
    assert printed in stdout
    assert out["held"] == [] and not game_keys.area(world.state).held
    if unknown or monster:
        assert walking.area(world.state).refused > 0, "the straight line was never tried"
    if monster:
        assert tile(world) != mid


def test_goposition_gives_up_on_a_target_deep_inside_a_wall_without_walking(run_py, map_root, world):  # noqa: F811
    # The temple (x 70-95, y 12-30): nothing walkable within 6 tiles of its middle.
    enter_map(world, BRIGHTWATER, tile=(60, 20))
    out, stdout = run_system(run_py, map_root, """
wait_position()
out["ok"] = corvel.goposition(82, 21, timeout=30.0)
out["unreachable"] = [list(k) for k in nav._unreachable]
""")
    assert out["ok"] is False
    assert "[navigation] No A* path to 82,21, and nothing walkable beside it either \u2014 skipping leg" in stdout
    assert tile(world) == (60, 20)
    assert "walking direct" not in stdout


def test_goposition_map_walks_every_tile_even_after_one_fails(run_py, map_root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    out, stdout = run_system(run_py, map_root, """
wait_position()
corvel.goposition_map([(54, 40), (82, 21), (54, 44)])
""")
    assert "nothing walkable beside it either" in stdout
    assert near(tile(world), (54, 44), 2), stdout


def test_walk_off_map_slides_along_a_walled_edge_to_the_open_stretch_and_crosses(run_py, map_root, world):  # noqa: F811
    # Brightwater's east edge is walled at x 119 except y 40-44, where the gate to Reed Marsh is.
    # Standing within 2 tiles of the gate, the walk holds "d" from here: the wall stops it at y 39.
    enter_map(world, BRIGHTWATER, tile=(117, 39))
    out, stdout = run_system(run_py, map_root, """
wait_position()
out["ok"] = corvel.walk_off_map("right", timeout=30.0)
""")
    assert out["ok"] is True, stdout
    assert "[navigation] walk_off_map(right) from map 'Brightwater'" in stdout
    assert "[navigation] walk_off_map(right): already at the declared gate x118-119 y40-44 \u2014 crossing from here" \
        in stdout
    assert "[navigation] walk_off_map(right): no movement at (118,39) \u2014 the edge is walled here; sliding 1 " \
           "tile(s) + along it and trying again" in stdout
    assert "[navigation] walk_off_map: crossed into 'Reed Marsh'" in stdout
    crossings = travel.area(world.state).crossings
    assert [(c[0], c[1]) for c in crossings] == [(12, 101)]
    assert out["map"] == "Reed Marsh"
    assert out["held"] == [] and not game_keys.area(world.state).held


@pytest.mark.parametrize("call, never_printed", [
    ('corvel.walk_off_map("right", timeout=10.0)', "walk_off_map(right) from map"),
    ("corvel.goposition(60, 42, timeout=10.0)", "A* waypoints"),
], ids=["walk_off_map", "goposition"])
def test_walking_refuses_to_start_while_no_map_is_known(run_py, map_root, world, call, never_printed):  # noqa: F811
    # The game answers no position at all: no map to start from, so no crossing can be told apart
    # and no route can be planned.
    enter_map(world, BRIGHTWATER, tile=(117, 42))
    with world.lock:
        world.state.map_name = ""
    out, stdout = run_system(run_py, map_root, f"""
out["ok"] = {call}
out["exits"] = sorted(list(t) for t in (corvel.wall_recorder.exits_for("") or []))
""")
    assert out["ok"] is False
    assert out["map"] == ""
    assert out["exits"] == []
    assert never_printed not in stdout
    assert not [e for e in world.keys if e.vk in (65, 68, 83, 87) and e.down], "a direction key went down"
    assert tile(world) == (117, 42)


def test_walk_off_map_walks_to_a_declared_gate_and_a_crossing_on_the_way_counts(run_py, map_root, world):  # noqa: F811
    # 18 tiles from the east gate: the approach walk steps onto it. The exit is the tile the walk
    # left Brightwater from, never the tile it stands on in Reed Marsh afterwards.
    enter_map(world, BRIGHTWATER, tile=(100, 42))
    out, stdout = run_system(run_py, map_root, """
wait_position()
out["ok"] = corvel.walk_off_map("east", timeout=20.0)
out["exits"] = sorted(list(t) for t in (corvel.wall_recorder.exits_for("Brightwater") or []))
""")
    assert out["ok"] is True, stdout
    assert "[navigation] walk_off_map(east): the map data says the east gate is x118-119 y40-44 (to map 101) " \
           "\u2014 walking there first (18 tiles, up to 60s)" in stdout
    assert "[navigation] walk_off_map: crossed into 'Reed Marsh'" in stdout
    assert "did NOT reach the gate" not in stdout
    assert [(c[0], c[1]) for c in travel.area(world.state).crossings] == [(12, 101)]
    assert out["map"] == "Reed Marsh"
    assert all(x >= 110 for x, _ in out["exits"]), out["exits"]
    assert out["held"] == [] and not game_keys.area(world.state).held


def test_at_a_declared_gate_the_crossing_holds_from_there_not_at_an_exit_learned_elsewhere(run_py, map_root,
                                                                                            world):  # noqa: F811
    # Two maps are named Reed Marsh. Leaving the second one west (its gate at y 10-14) teaches an exit
    # of "Reed Marsh" on the west edge; standing then at the first one's west gate (y 55-59, to the
    # city), the crossing goes from there, not 43 tiles up that edge to where the other map is open.
    layouts.apply(world, "far")
    enter_map(world, FAR_MARSH, tile=(3, 12))

    def move_when_crossed(stop):
        while not stop.is_set():
            with world.lock:
                crossed = [(c[0], c[1]) for c in travel.area(world.state).crossings] == [(103, 101)]
            if crossed:
                enter_map(world, REED_MARSH, tile=(3, 57))
                return
            stop.wait(0.02)

    out, stdout = run_for_result_beside(run_py, map_root, PRELUDE + """
corvel.enable_wall_recording("Reed Marsh")   # as the farm patrol records its farm map
wait_position()
out["first"] = corvel.walk_off_map("west", timeout=20.0)
t = time.monotonic()
while corvel.current_position() != (3, 57) and time.monotonic() - t < 20:
    keyboard.keypress("e")
    time.sleep(0.2)
out["second"] = corvel.walk_off_map("west", timeout=30.0)
""" + EPILOGUE, 120, move_when_crossed)
    assert out["first"] is True and out["second"] is True, stdout
    assert "[navigation] walk_off_map(west): already at the declared gate x0-1 y55-59 \u2014 crossing from here" \
        in stdout
    assert "edge is known to be open" not in stdout, stdout
    assert [(c[0], c[1]) for c in travel.area(world.state).crossings] == [(103, 101), (101, 12)]
    assert out["map"] == "Brightwater"
    assert out["held"] == [] and not game_keys.area(world.state).held
