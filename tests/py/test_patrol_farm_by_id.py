"""A patrol started on a map that bears the farm's name but is not the farm (the far layout's first Reed
Marsh, map 101, on the way to the farm, map 103, of farm_map_id) takes its way back to the farm map
instead of farming the field it stands on; judged from the world's record (the map the character
reaches, the kills of the farm's spawn points)."""

from __future__ import annotations

import pytest

from death_fixtures import TIME_SCALE, fresh_root, output, sped_up_world
from practice_world import clock, layouts
from practice_world.commands import farm, spawns, town
from practice_world.maps import enter_map, load_maps

FIRST_MARSH, FAR_FARM = 101, 103

SCRIPT = """
import time
import corvel
from corvel import *
start()
verify_position_readable(tries=3, settle=5.0)
asked = []
def way_back():
    asked.append(current_map_id())
    return travel_to(103)
t0 = time.monotonic()
on_farm = []
def done():  # a while on the farm map, or the bound
    if current_map_id() == 103 and not on_farm:
        on_farm.append(time.monotonic())
    return (on_farm and time.monotonic() - on_farm[0] > %r) or time.monotonic() - t0 > %r
enable_regen()
enable_enemy_mode()
enable_single_target_attack()
result = farm_patrol("Marsh", on_off_map=way_back, stop_when=done)
print("RESULT", result, "way back asked on", asked, flush=True)
stop()
"""


@pytest.fixture
def first_marsh():
    with sped_up_world() as w:
        layouts.apply(w, "far", start="town")
        town.setup(w)
        enter_map(w, load_maps()[FIRST_MARSH], tile=(2, 57))
        yield w


@pytest.mark.time_scale(TIME_SCALE)
def test_a_patrol_started_on_a_field_of_the_farms_name_walks_to_the_farm_of_farm_map_id(first_marsh, run_py,
                                                                                         tmp_path):
    w = first_marsh
    farm_ids = {s["id"] for s in farm.data("far")["spawns"]}
    root = fresh_root(tmp_path, w, farm_map="Marsh", farm_map_id=FAR_FARM)
    r = run_py(SCRIPT % (clock.real(90.0), clock.real(600.0)), root=root, timeout=clock.real(600.0) + 120)
    with w.lock:
        on_map = w.state.map_id
        kills = [sid for sid, _ in spawns.area(w.state).kills if sid in farm_ids]
    assert on_map == FAR_FARM, f"the patrol stayed on map {on_map}\n{output(r)}"
    assert len(kills) >= 1, f"no kill on the farm map\n{output(r)}"
    assert "way back asked on [101" in r.stdout, output(r)
