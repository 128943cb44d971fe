"""Map data against the practice world over real loopback TCP: the client collision map is fetched
once per map, saved as a .collmap file that the next load reads back to the same rectangles, never
merged when the map changed during the request, and never asked again of an agent that lacks the
command. The example map data is read by the system exactly as the practice world reads it.

Each case runs the system in a fresh process whose root folder holds a copy of
examples/scripts/wall (the root folder is fixed once per process).
"""

from __future__ import annotations

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world.maps import enter_map, load_maps
from run_flows import run_for_result, map_root_at

MAPS = load_maps()

PRELUDE = """
import json, corvel
from corvel import agentlink, navigation as nav
assert agentlink.start(), "the practice agent did not answer"
def walls():
    return [list(r) for r in nav._walls]
out = {}
"""
EPILOGUE = """
agentlink.stop()
print("RESULT " + json.dumps(out))
"""


@pytest.fixture
def map_root(bot_root, world):  # noqa: F811
    return map_root_at(bot_root, world)


def run_system(run_py, root, body: str) -> tuple[dict, str]:
    return run_for_result(run_py, root, PRELUDE + body + EPILOGUE, 60)


def collmap_rows(m) -> list[list[int]]:
    """The rectangles the client's dump of map m gives: one per run of blocked tiles in a row."""
    rows: dict[int, list[int]] = {}
    for x, y in m.blocked_tiles():
        rows.setdefault(y, []).append(x)
    out = []
    for y in sorted(rows):
        xs = sorted(rows[y])
        start = prev = xs[0]
        for x in xs[1:] + [None]:
            if x is not None and x == prev + 1:
                prev = x
                continue
            out.append([start, prev, y, y])
            if x is not None:
                start = prev = x
    return out


def test_a_wall_load_fetches_the_collision_map_once_and_the_file_reloads_the_same(
        run_py, map_root, world):  # noqa: F811
    marsh = MAPS[101]
    enter_map(world, marsh, tile=(20, 57))
    out, stdout = run_system(run_py, map_root, """
nav._set_map_name("Reed Marsh")
corvel.load_mapwall("Reed Marsh")
out["loaded"] = walls()
out["object_before"] = nav.is_wall(60, 60)
out["dumped"] = nav.service_collmap()
out["merged"] = walls()
out["object_after"] = nav.is_wall(60, 60)
out["again"] = nav.service_collmap()
nav.request_collmap("Reed Marsh")
out["requested_again"] = nav.service_collmap()
out["path"] = str(nav._collmap_path("Reed Marsh"))
nav.load_mapwall("101 Reed Marsh.wall")
out["reloaded"] = walls()
""")
    wall_rows = [list(r) for r in marsh.rects]
    dump = collmap_rows(marsh)
    assert out["loaded"] == wall_rows
    assert out["dumped"] is True and out["again"] is False and out["requested_again"] is False
    assert len(world.requests_for("collmap")) == 1
    # The shared name "Reed Marsh" (maps 101 and 103) on the current map: the game was asked its number.
    assert world.requests_for("dumpobj")
    assert out["object_before"] is False and out["object_after"] is True
    assert out["merged"] == wall_rows + [r for r in dump if r not in wall_rows]
    assert out["path"] == str(map_root / "scripts" / "wall" / "101 Reed Marsh.collmap")
    saved = (map_root / "scripts" / "wall" / "101 Reed Marsh.collmap").read_text(encoding="utf-8")
    assert saved.splitlines() == [f"{a} {y}" if a == b else f"{a}-{b} {y}" for a, b, y, _ in dump]
    assert saved.endswith("\n")
    assert out["reloaded"] == out["merged"]
    assert f"[collmap]  Reed Marsh: the client's OWN walls \u2014 {len(dump)} blocked rows against " \
           f"{len(wall_rows)} from map.gz" in stdout


def test_an_agent_without_collmap_is_not_asked_again(run_py, map_root, world):  # noqa: F811
    enter_map(world, MAPS[102])
    world.faults.lacking = {"collmap"}
    out, stdout = run_system(run_py, map_root, """
nav._set_map_name("Old Quarry")
corvel.load_mapwall("Old Quarry")
out["first"] = nav.service_collmap()
out["unsupported"] = nav._collmap_unsupported
nav.request_collmap("Old Quarry")
out["second"] = nav.service_collmap()
corvel.load_mapwall("102 Old Quarry.wall")
out["third"] = nav.service_collmap()
out["walls"] = len(nav._walls)
""")
    assert out == {"first": False, "unsupported": True, "second": False, "third": False,
                   "walls": len(MAPS[102].rects)}
    assert len(world.requests_for("collmap")) == 1
    assert "[collmap]  this game is running an agent without collmap \u2014 install the new vexor.jar" in stdout


def test_a_map_change_during_the_dump_drops_it(run_py, map_root, world):  # noqa: F811
    enter_map(world, MAPS[101])
    dump = world.commands["collmap"]

    def dump_then_cross(ctx, args):
        # The client dumps the map it stands on, and the character crosses before the reply arrives.
        rows = dump(ctx, args)
        enter_map(world, MAPS[12])
        return rows
    world.commands["collmap"] = dump_then_cross
    out, stdout = run_system(run_py, map_root, """
nav._set_map_name("Reed Marsh")
corvel.load_mapwall("Reed Marsh")
before = walls()
out["dumped"] = nav.service_collmap()
out["unchanged"] = walls() == before
out["done"] = sorted(nav._collmap_done)
""")
    assert out == {"dumped": False, "unchanged": True, "done": []}
    assert not (map_root / "scripts" / "wall" / "101 Reed Marsh.collmap").exists()
    assert "[collmap]  dropped the wall map for 'Reed Marsh': the map changed to number 12" in stdout


def test_the_example_map_data_reads_the_same_in_the_system_and_the_world(run_py, map_root):
    out, _ = run_system(run_py, map_root, """
out["package_names"] = corvel.load_mapwall is nav.load_mapwall and corvel.declare_wall_alias is nav.declare_wall_alias
for mid in (12, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111):
    nav.load_mapwall(nav._wall_file_for(str(mid)))
    out[str(mid)] = {"walls": walls(), "size": list(nav.map_size_for(str(mid))),
                     "gates": nav.portals_for(str(mid)), "class": nav.map_class(mid)}
out["reed marsh"] = nav.map_id_for("Reed Marsh")
out["east of the city"] = nav.portal_toward("Brightwater", "east")
out["cave from inside the quarry"] = nav.portal_toward("old quarry", "south", (70, 60))
out["aim south from the city"] = list(nav.portal_aim("12", "south"))
""")
    assert out["package_names"] is True
    for mid, m in MAPS.items():
        got = out[str(mid)]
        assert got["walls"] == [list(r) for r in m.rects], m.name
        assert tuple(got["size"]) == m.size
        assert got["gates"] == m.gates
        assert got["class"] == m.klass
        for g in m.gates:  # every gate leads to a map that has a gate back
            dest = g.get("to", g.get("dest"))
            assert any(b.get("to", b.get("dest")) == mid for b in MAPS[dest].gates), (mid, g)
    assert out["reed marsh"] == 101
    assert out["east of the city"]["to"] == 101
    assert out["cave from inside the quarry"]["to"] == 104
    assert out["aim south from the city"] == [57, 88]
