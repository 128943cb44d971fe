"""The kill heat map and the elite lead from Python: kills the character books in the practice world
reach the map's file when the interpreter exits, a write that failed is made good by the exit
routine, and the module's names convert their arguments as int() does."""

from __future__ import annotations

import json
import os

from practice_fixtures import world  # noqa: F401  (the fixture)


def result_of(stdout: str) -> dict:
    line = next(l for l in stdout.splitlines() if l.startswith("RESULT "))
    return json.loads(line[len("RESULT "):])


# Books kills at the character's own tile, as the combat worker does, and leaves without a flush.
KILLS_AT_MY_TILE = r"""
import json, sys
from corvel import agentlink, patrol
region = sys.argv[1]
assert agentlink.start(), "the practice agent did not answer"
wx, wy = agentlink.rpc_playerpos()
x, y = wx / 1000, wy / 1000
for _ in range(3):
    patrol.note_kill(x, y, region)
patrol.note_kill(x + 25, y, region)
path = patrol._hot_path(patrol._hot_canon(region))
print("RESULT " + json.dumps({"dirty": sorted(patrol._hot_dirty), "written_before_exit": path.exists(),
                              "path": str(path)}))
"""

READ_BACK = r"""
import json, sys
from corvel import patrol
hot = patrol.hotspots_for(sys.argv[1])
print("RESULT " + json.dumps([[list(b), n] for b, n in hot.items()]))
"""


def test_the_heat_map_is_written_when_the_interpreter_exits(bot_root, world, run_py):  # noqa: F811
    (bot_root / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n", encoding="utf-8")
    world.set_player(tile=(152, 98))
    region = world.state.map_name

    out = result_of(run_py.ok(KILLS_AT_MY_TILE, root=bot_root, args=[region]).stdout)
    assert out["dirty"] == [region]
    assert not out["written_before_exit"], "a kill only marks the map; the exit routine writes it"

    path = bot_root / "scripts" / "wall" / f"{region}.hotspots.json"
    assert out["path"] == str(path)
    assert path.read_bytes() == os.linesep.join(["{", '"7,4": 3,', '"8,4": 1', "}"]).encode()

    again = result_of(run_py.ok(READ_BACK, root=bot_root, args=[region]).stdout)
    assert again == [[[7, 4], 3], [[8, 4], 1]]


# The map's file path is a folder at the flush; the folder is gone by the time the process exits.
FAILED_THEN_EXIT = r"""
import json, pathlib, shutil
from corvel import patrol
path = patrol._hot_path("Reed Marsh")
patrol.note_kill(5, 5, "Reed Marsh")  # loaded while nothing is there
path.mkdir(parents=True)
patrol.hot_flush()
dirty_after_failure = sorted(patrol._hot_dirty)
shutil.rmtree(path)
patrol.hot_flush()  # within the minute: not tried again
print("RESULT " + json.dumps({"dirty": dirty_after_failure, "retried_at_once": path.exists()}))
"""


def test_a_write_that_failed_is_made_good_by_the_exit_routine(bot_root, run_py):
    r = run_py.ok(FAILED_THEN_EXIT, root=bot_root)
    out = result_of(r.stdout)
    assert out == {"dirty": ["Reed Marsh"], "retried_at_once": False}
    assert r.stdout.count("[patrol] hotspots WRITE FAILED for 'Reed Marsh': ") == 1
    path = bot_root / "scripts" / "wall" / "Reed Marsh.hotspots.json"
    assert path.read_bytes() == os.linesep.join(["{", '"0,0": 1', "}"]).encode()


NAMES = r"""
import json, pathlib
from corvel import patrol
out = {"bucket": patrol._HOT_BUCKET, "min_kills": patrol._HOT_MIN_KILLS, "dir": str(patrol._HOT_DIR)}
patrol.note_kill(19.9, -0.5, "Marsh")     # cut toward zero: tile (19, 0)
patrol.note_kill("-1", 40, "Marsh")       # text holding an integer
patrol.note_kill(True, 1, "Marsh")
patrol.note_kill(3, 3, None)              # no map: nothing counted
out["hot"] = [[list(b), n] for b, n in patrol.hotspots_for("Marsh").items()]
for bad in ("far", None, 1.5e300):
    try:
        patrol.note_kill(bad, 1, "Marsh")
        out.setdefault("bad", []).append("accepted")
    except (TypeError, ValueError, OverflowError) as e:
        out.setdefault("bad", []).append(type(e).__name__)
out["store"] = sorted(patrol._hot_store)
out["canon"] = [patrol._hot_canon(None), patrol._hot_canon(""), patrol._hot_canon(" Marsh ")]
out["unsafe_path"] = patrol._hot_path("../up")
out["pays"] = patrol.elite_ground_earns_it("Marsh")
out["lead"] = patrol._elite_lead_points("Marsh")
out["tally"] = patrol._elite_tally
print("RESULT " + json.dumps(out))
"""


def test_the_heat_names_convert_tiles_as_int_does(bot_root, run_py):
    out = result_of(run_py.ok(NAMES, root=bot_root).stdout)
    assert out["bucket"] == 20 and out["min_kills"] == 30
    assert out["dir"] == str(bot_root / "scripts" / "wall")
    assert out["hot"] == [[[0, 0], 2], [[-1, 2], 1]]
    assert out["bad"] == ["ValueError", "TypeError", "OverflowError"]
    assert out["store"] == ["Marsh"]
    assert out["canon"] == [None, "", " Marsh "]
    assert out["unsafe_path"] is None
    assert out["pays"] is False and out["lead"] == [] and out["tally"] == {}
