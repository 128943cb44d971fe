"""Hazard zones against the practice world over loopback TCP, each run in a fresh process whose root
holds a copy of examples/scripts/wall: a position line inside an armed zone starts one escape that
gets the character out past the margin, says so, and cuts the leg that led in; a way out the map data
does not know is blocked turns the escape to the next side; the hunt picker passes over a monster
beside a zone; a walk past a zone never steps into it; and a run started after an aborted one still
gets its poller."""

from __future__ import annotations

import re

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import run_control as rc
from practice_world.commands import hazards, spawns
from practice_world.maps import enter_map, load_maps
from run_flows import WHOLE_LINE_PRINT, run_for_result, map_root_at

pytestmark = pytest.mark.time_scale(1)   # its scripts ask for the position in real time

BRIGHTWATER = load_maps()[12]
# A band across Brightwater's open middle, edge to edge: a walk south from (50, 40) must cross it.
BAND = (1, 118, 50, 54)


@pytest.fixture
def root(bot_root, world):  # noqa: F811
    return map_root_at(bot_root, world, "[hunt]\nhunt_world_scale = 1000\n")


PRELUDE = WHOLE_LINE_PRINT + """
import json, threading, time, corvel
from corvel import patrol
out = {}
corvel.start()
corvel.keypress("e")
t = time.monotonic()
while (corvel.current_position() == (0, 0) or not corvel.current_map()) and time.monotonic() - t < 5:
    time.sleep(0.02)
region = corvel.current_map()
"""

# The walk south across the band with the patrol's walk hook armed, pressing the position key as it
# goes (the game answers each press with a spoken position line). The poller waits a minute before
# its first look, so only the position trigger acts.
WALK_ACROSS = """
corvel.enable_hazard_escape(BAND, interval=60.0, region=region)
stop = threading.Event()
def ask_position():
    while not stop.wait(0.3):
        corvel.keypress("e")
threading.Thread(target=ask_position, daemon=True).start()
patrol._spin_arm("relocate", None, None, region)
started = time.monotonic()
out["arrived"] = corvel.goposition(50, 75, timeout=60.0)
out["took"] = time.monotonic() - started
patrol._spin_disarm()
stop.set()
out["reason"] = patrol._spin_reason()
out["attack"] = corvel.actions._attack_enabled
corvel.stop()
print("RESULT " + json.dumps(out))
"""


def escape_lines(stdout: str) -> tuple[list[str], list[tuple[int, int]]]:
    triggered = re.findall(r"\[hazard\]\s+triggered at \((\d+),(\d+)\) in rect \(1, 118, 50, 54\); escaping", stdout)
    ended = [(int(x), int(y)) for x, y in re.findall(r"\[hazard\]\s+escape ended at \((\d+),(\d+)\) \u2014 clear", stdout)]
    return triggered, ended


def test_a_position_line_in_a_zone_starts_one_escape_that_cuts_the_leg(run_py, root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    hazards.configure(world, zones=[BAND], damage_per_sec=100)
    out, stdout = run_for_result(run_py, root, PRELUDE + f"BAND = {BAND!r}\n" + WALK_ACROSS, timeout=120)
    triggered, ended = escape_lines(stdout)
    assert len(triggered) == 1, stdout  # one escape, however many lines came in while it walked
    assert len(ended) == 1, stdout
    ex, ey = ended[0]
    assert ey < 50 - 8, f"out past the margin on the way it came: {ended}"
    assert out["arrived"] is False and out["reason"] == "hazard-escape", stdout
    assert out["took"] < 40, out
    assert out["attack"] is True, "out of the hazard: attacks back"
    said = rc.spoken(world)
    assert "Hazard zone \u2014 escaping." in said
    assert "Out of the hazard. Combat on." in said[said.index("Hazard zone \u2014 escaping."):]
    assert hazards.area(world.state).seconds_inside < 20
    assert world.state.areas["keys"].held == set(), "no key stays held"


# A zone in Brightwater's open middle, and a character two tiles inside its west edge.
POOL = (50, 64, 34, 46)


def test_a_blocked_way_out_turns_the_escape_to_the_next_side(run_py, root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(52, 40))
    hazards.configure(world, zones=[POOL], damage_per_sec=100)
    # West is the cheapest side; objects the wall files do not know close it three tiles out, so the
    # escape is stuck against them and turns (north and south tie at 6: north first).
    hazards.block_side(world, POOL, "west", depth=3)
    out, stdout = run_for_result(run_py, root, PRELUDE + f"POOL = {POOL!r}\n" + """
corvel.enable_hazard_escape(POOL, interval=60.0, region=region)
corvel.keypress("e")   # the game answers with a position line inside the zone
t = time.monotonic()
bail = None
while bail is None and time.monotonic() - t < 30:
    bail = patrol._spin_check()
    time.sleep(0.1)
out["took"] = time.monotonic() - t
out["bail"] = bail
out["reason"] = patrol._spin_reason()
corvel.stop()
print("RESULT " + json.dumps(out))
""", timeout=120)
    said = rc.spoken(world)
    assert "Hazard zone \u2014 escaping." in said, stdout
    assert "Escape blocked \u2014 trying north." in said, (said, stdout)
    ended = re.findall(r"\[hazard\]\s+escape ended at \((\d+),(\d+)\) \u2014 clear", stdout)
    assert len(ended) == 1 and int(ended[0][1]) < 34 - 8, stdout
    assert out["bail"] == "escaped a hazard \u2014 dropping the walk that led into it", stdout
    assert out["reason"] == "hazard-escape"
    assert out["took"] < 25, out
    assert world.state.areas["keys"].held == set()


def test_the_hunt_passes_over_a_monster_beside_a_zone(run_py, root, world):  # noqa: F811
    # A sweep leg north with a rat in view two tiles beside a zone: the walk hook's candidates drop
    # it, so the leg is walked to its end; with the zones reset, the same rat cuts the leg back.
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    spawns.add_spawn_point(world, -7, "Bog Rat", tile=(56, 46))
    out, stdout = run_for_result(run_py, root, PRELUDE + """
from corvel import memsafe
memsafe.safe_to_read("mobsnap")
memsafe._age_map_change(12.0)
memsafe.note_result(True)
corvel.enable_mob_hunt(region)
stop = threading.Event()
def keep_fresh():  # the combat worker's readers keep the shared snapshot fresh during a leg
    while not stop.is_set():
        patrol._snap_cached(0.15)
        time.sleep(0.1)
threading.Thread(target=keep_fresh, daemon=True).start()
def leg(x, y):
    patrol._spin_arm("relocate", None, None, region)
    arrived = corvel.goposition(x, y, timeout=40.0)
    patrol._spin_disarm()
    return [arrived, patrol._spin_reason()]
corvel.enable_hazard_escape((58, 70, 44, 50), interval=60.0, region=region)
out["beside_a_zone"] = leg(50, 34)
patrol.reset_hazard_zones()
out["no_zone"] = leg(50, 40)
stop.set()
corvel.stop()
print("RESULT " + json.dumps(out))
""", timeout=120)
    assert out["beside_a_zone"] == [True, None], stdout
    assert out["no_zone"] == [False, "mob-in-vision"], stdout


# The practice farm's northern zone, and a walk past its west edge to the mites beyond it: the route
# runs up the column beside the zone, where every diagonal toward the goal's column drifts nearer.
QUARRY = load_maps()[102]
NORTH_POOL = (53, 61, 43, 47)


@pytest.mark.parametrize("start, goal", [((51, 51), (55, 24)), ((55, 52), (56, 24))])
def test_a_walk_past_a_zone_keeps_out_of_it(run_py, root, world, start, goal):  # noqa: F811
    enter_map(world, QUARRY, tile=start)
    hazards.configure(world, zones=[NORTH_POOL], damage_per_sec=100)
    out, stdout = run_for_result(run_py, root, PRELUDE + f"POOL = {NORTH_POOL!r}\nGOAL = {goal!r}\n" + """
corvel.enable_hazard_escape(POOL, interval=60.0, region=region)
out["arrived"] = corvel.goposition(*GOAL, timeout=60.0)
corvel.stop()
print("RESULT " + json.dumps(out))
""", timeout=120)
    assert out["arrived"] is True, stdout
    assert hazards.area(world.state).stays == 0, stdout
    assert hazards.area(world.state).seconds_inside == 0.0


def test_a_run_started_after_an_aborted_one_still_has_a_poller(run_py, root, world):  # noqa: F811
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    out, stdout = run_for_result(run_py, root, PRELUDE + """
from corvel import _base
corvel.enable_hazard_escape((60, 70, 60, 70), interval=0.2, region=region)
first = patrol._hazard_thread
out["first_alive"] = first.is_alive()
corvel.stop()                      # the poller's next pump ends it
out["first_ended"] = first.join(5.0)
out["running_left"] = patrol._hazard_running
corvel.start()
out["zones_after_start"] = patrol._hazard_zones
corvel.enable_hazard_escape((60, 70, 60, 70), interval=0.2, region=region)
second = patrol._hazard_thread
time.sleep(0.5)
out["second_alive"] = second.is_alive() and not first.is_alive()
out["names"] = [n for n in _base.thread_names() if n == "corvel-hazard"]
corvel.stop()
print("RESULT " + json.dumps(out))
""", timeout=90)
    assert out["first_alive"] and out["first_ended"], stdout
    assert out["running_left"] is True, "the poller that met the exit leaves the flag set"
    assert out["zones_after_start"] == [], "start empties the zones of the run before"
    assert out["second_alive"] is True, stdout
    assert out["names"] == ["corvel-hazard"], stdout
