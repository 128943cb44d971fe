"""The boss watch from Python: a package module outside the script names, records as dicts or the
agent's named tuples, and in the practice world an armed boss found by the look-now check raising one
alarm that releases the movement keys, then the game's death broadcast giving the all-clear."""

from __future__ import annotations

import json
import os
import subprocess

import pytest

from conftest import PYTHON, module_dir
from run_flows import WHOLE_LINE_PRINT
from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import run_control
from practice_world.commands import spawns, walking
from practice_world.maps import enter_map, load_maps

import corvel
from corvel import agentlink, boss_tracker as bt


@pytest.fixture
def watch():
    bt.reset()
    yield
    bt.reset()


def test_the_watch_is_a_package_module_outside_the_script_names():
    assert corvel.boss_tracker is bt
    for name in ("boss_tracker", "enable", "boss_active", "boss_over", "rearm", "check_now"):
        assert name not in corvel.__all__


def test_an_unarmed_watch_reports_nothing(watch):
    assert (bt.boss_active(), bt.boss_over(), bt.boss_last_distance(), bt.is_boss("Gorath")) == \
        (False, False, None, False)
    bt.note_sighting("entity scan", "", 3.0)
    assert bt.boss_last_distance() is None


def test_records_may_be_dicts_or_the_agents_named_tuples(run_py, bot_root):
    # In a process of its own: the alarm speaks, and the first spoken text fixes this process's voice.
    # On a root of its own, so its log is not written beside the module.
    r = run_py.ok("""
        from corvel import agentlink, boss_tracker as bt
        bt.enable("Gorath the Drowned")
        bt.check_entities([{"name": "Wolf", "hp": 5, "wx": 1800, "wy": 0}], (0, 0), None)
        print("WOLF", bt.boss_active())
        bt.check_entities([agentlink.MobEntry(-4, 900, 9000, 0, "gorath the drowned")], agentlink.WorldPos(0, 0), None)
        print("BOSS", bt.boss_active(), bt.boss_last_distance())
    """, root=bot_root)
    assert "WOLF False" in r.stdout and "BOSS True 5.0" in r.stdout
    assert "in vision: 'Wolf' hp=5 1 tiles" in r.stdout


ARMED_SCRIPT = WHOLE_LINE_PRINT + r"""
import json, sys, time, corvel
from corvel import agentlink, boss_tracker as bt, keyboard, memsafe
assert agentlink.start(), "the practice agent did not answer"
keyboard.keypress("e")              # the game says where we are: the map is known ...
t = time.monotonic()
while corvel.current_map() == "" and time.monotonic() - t < 5:
    time.sleep(0.02)
memsafe.safe_to_read("boss check")  # ... the read gate has seen it ...
memsafe._age_map_change(12.0)       # ... and it has settled, as after a while on the map
bt.enable("Gorath the Drowned")
keyboard.keydown("w")
held_before = keyboard.held_keys()
active = bt.check_now()
deadline = time.monotonic() + 10
while "w" in keyboard.held_keys() and time.monotonic() < deadline:
    time.sleep(0.02)
print("ARMED " + json.dumps({"active": active, "refusal": memsafe.last_refusal(), "held_before": sorted(held_before),
                             "held_after": sorted(keyboard.held_keys()), "dist": bt.boss_last_distance()}),
      flush=True)
sys.stdin.readline()                      # the test pushes the death broadcast now
deadline = time.monotonic() + 10
while not bt.boss_over() and time.monotonic() < deadline:
    time.sleep(0.02)
print("OVER " + json.dumps({"over": bt.boss_over(), "active": bt.boss_active()}), flush=True)
"""


def test_an_armed_boss_seen_now_raises_one_alarm_and_its_broadcast_gives_the_all_clear(bot_root, world):  # noqa: F811
    (bot_root / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n", encoding="utf-8")
    enter_map(world, load_maps()[101], tile=(19, 57))
    # The held "w" must not walk the character before the check reads the distance.
    walking.configure(world, server_freeze=True)
    spawns.add_boss(world, "Gorath the Drowned", tile=(19, 66))
    env = dict(os.environ, CORVEL_ROOT=str(bot_root), PYTHONPATH=str(module_dir()), PYTHONDONTWRITEBYTECODE="1")
    p = subprocess.Popen([PYTHON, "-c", ARMED_SCRIPT], env=env, cwd=str(bot_root), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in p.stdout:
            lines.append(line)
            if line.startswith("ARMED "):
                break
        armed = json.loads(lines[-1][len("ARMED "):])
        assert world.wait_push_clients(1)
        world.push_speech(spawns.death_broadcast("Gorath the Drowned", "The tide takes me", "21:04", nearby=True))
        p.stdin.write("\n")
        p.stdin.flush()
        rest, err = p.communicate(timeout=30)
    finally:
        if p.poll() is None:
            p.kill()
    out = "".join(lines) + rest
    assert p.returncode == 0, err

    assert armed["active"] is True, str(armed)
    assert "w" in armed["held_before"] and "w" not in armed["held_after"]
    assert armed["dist"] == 5.0  # 9000 world units at the fallback 1800 per tile: no scale on this path
    over = json.loads(next(l for l in out.splitlines() if l.startswith("OVER "))[len("OVER "):])
    assert over == {"over": True, "active": False}
    assert out.count("BOSS SIGHTED via entity scan: 'Gorath the Drowned'") == 1
    spoken = run_control.spoken(world)  # what reached the screen reader of the practice desktop
    assert spoken.count("Gorath the Drowned is here! Leaving the map.") == 1
    assert spoken.count("Gorath the Drowned is dead. The boss map is safe again.") == 1
