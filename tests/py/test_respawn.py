"""The spawn clock from Python: what observation takes from snapshot entries, and a spawn point of the
practice world killed and seen back, learned in one process and read back in the next."""

from __future__ import annotations

import json

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world.commands import spawns

import corvel
from corvel import respawn


def result_of(stdout: str) -> dict:
    line = next(l for l in stdout.splitlines() if l.startswith("RESULT "))
    return json.loads(line[len("RESULT "):])


def test_respawn_is_a_package_module_outside_the_script_names():
    assert corvel.respawn is respawn
    assert "respawn" not in corvel.__all__ and "observe" not in corvel.__all__


# Each in a process of its own with its own root: observation writes the map's spawns file.
ENTRIES = r"""
import json
from corvel import agentlink, respawn
cases = [
    ({"id": "-9", "name": "Wolf", "wx": 5, "wy": 5}, -9),
    ({"id": -9.0, "name": "Wolf", "wx": 5, "wy": 5}, -9),
    (agentlink.MobEntry(-7, 100, 5, 5, "Wolf"), -7),
    ({"id": "abc", "name": "Wolf", "wx": 5, "wy": 5}, None),
    ({"id": None, "name": "Wolf", "wx": 5, "wy": 5}, None),
    ({"id": 0, "name": "Wolf", "wx": 5, "wy": 5}, None),
    ({"id": 17, "name": "Wolf", "wx": 5, "wy": 5}, None),
    ({"id": -9, "name": "   ", "wx": 5, "wy": 5}, None),
    ({"id": -9, "wx": 5, "wy": 5}, None),
    ({"id": -9, "name": "Wolf", "wx": "far", "wy": 5}, None),
]
out = []
for i, (entry, want) in enumerate(cases):
    region = f"Marsh {i}"
    respawn.observe([entry], 0, 0, 0, 0, 1.0, region)
    out.append([list(respawn._regions.get(region, {})), [] if want is None else [want]])
print("RESULT " + json.dumps(out))
"""


def test_observation_takes_entries_whose_id_name_and_position_convert(bot_root, run_py):
    for got, want in result_of(run_py.ok(ENTRIES, root=bot_root).stdout):
        assert got == want


KILLS_AND_ANSWERS = r"""
import json
from corvel import respawn
region = "Marsh"
out = {"due": respawn.due_points(region), "camp": respawn.best_camp(region)}
respawn.observe([{"id": -9, "name": "Wolf", "wx": 4, "wy": 6}], 0, 0, 0, 0, 1.0, region)
out["stamped"] = []
for eid in ("-9", -9.0, -9):
    respawn.reset()
    respawn.note_kill_confirmed(eid, region)
    out["stamped"].append(respawn._regions[region][-9]["died_at"] is not None)
try:
    respawn.note_kill_confirmed("wolf", region)
    out["junk"] = "accepted"
except ValueError:
    out["junk"] = "ValueError"
respawn.note_kill_confirmed(None, region)
respawn.note_kill_confirmed(-9, None)
out["camp_after"] = respawn.best_camp(region, exclude_names=["totem"])
out["stats"] = respawn.stats(region)
respawn.note_due_route()
out["due_routes"] = respawn._tm["due_routes"]
print("RESULT " + json.dumps(out))
"""


def test_kills_take_any_integer_form_and_answers_cross_as_tuples(bot_root, run_py):
    out = result_of(run_py.ok(KILLS_AND_ANSWERS, root=bot_root).stdout)
    assert out["due"] == [] and out["camp"] is None
    assert out["stamped"] == [True, True, True]
    assert out["junk"] == "ValueError"
    assert out["camp_after"] == [4, 6, 40.0, 1]
    assert out["stats"] == "1 spawn points known, 0 with a clock, 1 awaiting respawn"
    assert out["due_routes"] == 1


# Plays the picker's part: every snapshot goes to observation until the slot has a sample.
OBSERVE_LOOP = r"""
import json, time, corvel
from corvel import agentlink, respawn
assert agentlink.start(), "the practice agent did not answer"
deadline = time.monotonic() + 40
slot = None
while time.monotonic() < deadline:
    snap = agentlink.rpc_mobsnap()
    if snap:
        me = snap.self
        respawn.observe(list(snap.mobs), me.wx / 1000, me.wy / 1000, me.wx, me.wy, 1000.0, "Reed Marsh")
        slot = respawn._regions["Reed Marsh"].get(-9)
        if slot and slot["samples"]:
            break
    time.sleep(0.1)
print("RESULT " + json.dumps({"slot": slot, "file": str(respawn._spawns_path("Reed Marsh"))}))
"""

READ_BACK = r"""
import json, corvel
from corvel import respawn
respawn._load_region("Reed Marsh")
print("RESULT " + json.dumps(respawn._regions["Reed Marsh"][-9]))
"""


def test_a_spawn_point_killed_and_seen_back_is_learned_and_reloads_in_the_next_process(
        bot_root, world, run_py):  # noqa: F811
    (bot_root / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n", encoding="utf-8")
    world.set_player(tile=(152, 98))
    spawns.add_spawn_point(world, -9, "Reed Wolf", tile=(160, 100))
    spawns.configure(world, periods={"Reed Wolf": 6.0})
    spawns.kill_after_snaps(world, -9, 5)

    out = result_of(run_py.ok(OBSERVE_LOOP, root=bot_root, timeout=90).stdout)
    learned = out["slot"]
    assert learned is not None and learned["name"] == "Reed Wolf"
    assert learned["tile"] == [160.0, 100.0]
    assert len(learned["samples"]) == 1 and 5.0 <= learned["samples"][0] <= 8.0, learned
    assert spawns.area(world.state).kills and spawns.standing(world, -9)

    # Written by the exit routine: the first save came before anything was learned.
    doc = json.loads((bot_root / "scripts" / "wall" / "Reed Marsh.spawns.json").read_text(encoding="utf-8"))
    assert list(doc["slots"]) == ["-9"]

    again = result_of(run_py.ok(READ_BACK, root=bot_root).stdout)
    assert again["name"] == learned["name"]
    assert again["tile"] == [round(v, 1) for v in learned["tile"]]
    assert again["samples"] == [round(v, 1) for v in learned["samples"]]
    assert again["seen_count"] == learned["seen_count"]
    assert again["died_at"] is None and again["last_seen"] == 0.0
