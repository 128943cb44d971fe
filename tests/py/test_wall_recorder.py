"""The wall recorder end to end: against the practice world over loopback TCP, walking across a gate
leaves a learn file with the walked tiles and the exit square (written by the exit routine), and a
new process seeds its proven tiles from it; a process killed with SIGKILL while it flushes never leaves
a truncated learn file; the script-API names are the recorder's own objects.

Each case runs the system in a fresh process (the root folder is fixed once per process) whose root
holds a copy of examples/scripts/wall.
"""

from __future__ import annotations

import json
import os
import random
import signal
import subprocess
import time

import pytest

from conftest import PYTHON, module_dir
from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world.commands import travel
from practice_world.maps import copy_example_map_data, enter_map, load_maps

MAPS = load_maps()
LEARN_KEYS = ["region", "version", "walkable", "blocked", "exits", "updated"]


@pytest.fixture
def map_root(bot_root):
    copy_example_map_data(bot_root / "scripts" / "wall")
    return bot_root


def point_at(root, w):
    (root / "config.ini").write_text(
        f"[agent]\nagent_host = {w.host}\nagent_port = {w.port}\n", encoding="utf-8")


def result_of(stdout: str) -> dict:
    line = next(l for l in stdout.splitlines() if l.startswith("RESULT "))
    return json.loads(line[len("RESULT "):])


# The walking legs' part, played by the script: walk west, confirm every tile by the position key,
# record it, and report the map change with the last tile known on the old map.
WALK_ACROSS = r"""
import json, time, corvel
from corvel import agentlink, keyboard, speech, navigation as nav, wall_recorder as wr
speech.start()
assert agentlink.is_attached(), "the practice agent did not answer"
corvel.enable_wall_recording("Reed Marsh")
POSITION = r"(?:^|;)(\d+);(\d+);([^;]+)$"
last, walked, change = None, [], None
# Where the walk starts, before the first step.
ready_by = time.monotonic() + 10
while time.monotonic() < ready_by and not nav.current_map():
    speech.query("e", POSITION, timeout=2.0)
keyboard.keydown("a")
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    speech.query("e", POSITION, timeout=2.0)
    here, map_now = tuple(nav.current_position()), nav.current_map()
    if map_now and map_now.lower() != "reed marsh":
        change = map_now
        wr.note_map_change("Reed Marsh", map_now, last)
        break
    if map_now:
        last = here
        wr.record_walkable(*here)
        walked.append(here)
keyboard.keyup("a")
print("RESULT " + json.dumps({"walked": walked, "last": last, "change": change, "dirty": wr._dirty}))
"""


def test_crossing_a_gate_leaves_a_learn_file_that_seeds_the_next_process(map_root, world, run_py):  # noqa: F811
    point_at(map_root, world)
    enter_map(world, MAPS[101], tile=(12, 57))
    r = run_py.ok(WALK_ACROSS, root=map_root, timeout=60)
    out = result_of(r.stdout)

    # The world moved the character through the west gate and spoke the position line there.
    crossings = travel.area(world.state).crossings
    assert [(c[0], c[1]) for c in crossings] == [(101, 12)]
    assert out["change"] == "Brightwater"
    assert len(out["walked"]) >= 3, out
    assert out["dirty"] == {"Reed Marsh": True}, "nothing is written before the exit routine"

    learn = map_root / "scripts" / "wall" / "Reed Marsh.learn.json"
    text = learn.read_text(encoding="utf-8")
    assert "\n" not in text
    doc = json.loads(text)
    assert list(doc) == LEARN_KEYS
    assert doc["region"] == "Reed Marsh" and doc["version"] == 1
    walkable = {tuple(t) for t in doc["walkable"]}
    assert walkable == {tuple(t) for t in out["walked"]} and (12, 57) in walkable
    lx, ly = out["last"]
    assert [lx, ly] == out["walked"][-1] and ly == 57, "the last tile known on the old map"
    assert {tuple(t) for t in doc["exits"]} == {(lx + dx, ly + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    assert doc["blocked"] == []

    r = run_py.ok("""
        import json, corvel
        from corvel import navigation as nav, wall_recorder as wr
        nav.load_mapwall("101 Reed Marsh.wall")
        print("RESULT " + json.dumps({"proven": sorted(nav._proven_walkable),
                                      "exits": sorted(wr.exits_for("Reed Marsh", True))}))
    """, root=map_root)
    seeded = result_of(r.stdout)
    assert {tuple(t) for t in seeded["proven"]} == walkable
    assert {tuple(t) for t in seeded["exits"]} == {tuple(t) for t in doc["exits"]}
    assert sorted(os.listdir(map_root / "scripts" / "wall")).count("Reed Marsh.learn.json") == 1


FLUSH_FOREVER = r"""
import corvel, sys
from corvel import navigation as nav, wall_recorder as wr
nav._set_map_name("Big Map")
corvel.enable_wall_recording("Big Map", live=False)
i = len(wr.walkable_tiles("Big Map"))
print("READY", flush=True)
while True:
    for _ in range(2000):
        wr.record_walkable(i % 500, i // 500)
        i += 1
    wr._flush_json("Big Map")
"""


def test_sigkill_while_flushing_never_leaves_a_truncated_learn_file(bot_root):
    learn = bot_root / "scripts" / "wall" / "Big Map.learn.json"
    env = dict(os.environ, CORVEL_ROOT=str(bot_root), PYTHONPATH=str(module_dir()), PYTHONDONTWRITEBYTECODE="1")
    rng = random.Random(20240613)
    sizes = []
    for _ in range(12):
        p = subprocess.Popen([PYTHON, "-c", FLUSH_FOREVER], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            assert p.stdout.readline() == "READY\n", p.stderr.read()
            start = time.monotonic()
            while not learn.exists() and time.monotonic() - start < 10:
                time.sleep(0.005)
            time.sleep(rng.uniform(0.0, 0.25))
        finally:
            p.send_signal(signal.SIGKILL)
            p.wait(10)
        doc = json.loads(learn.read_text(encoding="utf-8"))  # whole, or the last whole one
        assert list(doc) == LEARN_KEYS
        assert all(len(t) == 2 and all(isinstance(v, int) for v in t) for t in doc["walkable"])
        sizes.append(len(doc["walkable"]))
    assert sizes == sorted(sizes) and sizes[-1] > sizes[0], "each process went on from the last file"


def test_script_api_names_are_the_recorders_own(run_py, bot_root):
    r = run_py.ok("""
        import corvel
        from corvel import wall_recorder as wr
        names = ["enable_wall_recording", "disable_wall_recording", "compile_and_save", "maybe_compile",
                 "declare_exit_region"]
        print(all(getattr(corvel, n) is getattr(wr, n) for n in names))
        print(all(n in corvel.__all__ for n in names) if hasattr(corvel, "__all__") else True)
        print(wr._atexit_registered, wr._enabled, wr._region, wr._tunables())
    """, root=bot_root)
    assert r.stdout.splitlines() == ["True", "True", "True False None (2, 30, 120, 1, 0)"]


def test_the_exit_routine_retries_a_failed_write_and_reports_the_spell_once(run_py, bot_root):
    learn = bot_root / "scripts" / "wall" / "Marsh.learn.json"
    learn.mkdir(parents=True)
    r = run_py.ok("""
        import atexit, os
        import corvel
        from corvel import navigation as nav, wall_recorder as wr
        nav._set_map_name("Marsh")
        corvel.enable_wall_recording("Marsh")
        wr.record_walkable(1, 2)
        corvel.disable_wall_recording()        # the save fails: the region stays dirty
        wr.compile_and_save("Marsh")           # fails the same way: not reported again
        print("dirty", wr._dirty["Marsh"])
        atexit.register(os.rmdir, str(wr._learn_path("Marsh", ".learn.json")))  # runs before corvel's routine
    """, root=bot_root)
    lines = r.stdout.splitlines()
    assert "dirty True" in lines
    failed = [l for l in lines if l.startswith("[wall_recorder] WRITE FAILED for ")]
    assert len(failed) == 1, r.stdout
    assert lines.count(f"[wall_recorder] WRITE RECOVERED for {learn}") == 1, r.stdout
    assert json.loads(learn.read_text(encoding="utf-8"))["walkable"] == [[1, 2]], "the exit routine wrote it"
