"""A farm that calls auto_restock with the documented arguments only (the city's NPC tiles, no
city_exit_map, no exit_route), against the practice world over loopback TCP, in a fresh process whose
root holds the example map data: with the city named (the setting restock_npc_map) the trip walks there
by the map atlas and trades; with no city named and no way off the farm it shops nowhere, says why
once, answers False and defers the next calls. Judged from the world's record (crossings, storehouse takes,
counter orders, where the character stands) and the lines it spoke."""

from __future__ import annotations

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import layouts, vision
from practice_world.commands import counters, storehouse, town, travel
from practice_world.maps import enter_map, load_maps
from run_flows import map_root_at, run_for_result

FARM, CITY = 102, 12
FAR_FARM, FIELD = 103, 101   # the second Reed Marsh, behind the first
FARM_TILE = (56, 58)
REFUSAL = "Cannot restock: no way to the city is set. Set restock_npc_map to the city's map name."
SETTINGS = """
[restock]
quick_potion_check = false
restock_verify_scan = false
restock_retry_delay = 0
"""


def beside(tile):
    return tile[0], tile[1] + 1


def script(calls: int, back_by: tuple[int, ...] = ()) -> str:
    npcs = {n["name"]: tuple(n["tile"]) for n in vision.data()["npcs"][str(CITY)]}
    (sx, sy), (px, py) = beside(npcs[storehouse.NPC]), beside(npcs[counters.PHARMACY])
    return f"""
import json, time, corvel
from corvel import actions, agentlink, health, keyboard
assert agentlink.start(), "the practice agent did not answer"
agentlink.set_key_strategy("dispatch", True)
keyboard.set_delay(0, 0)
keyboard.keypress("e")
t = time.monotonic()
while not corvel.current_map() and time.monotonic() - t < 5:
    time.sleep(0.02)
health.note_bag_counts({{"hp": 3, "mp": 500}})
out = {{"results": []}}
for _ in range({calls}):
    out["results"].append(actions.auto_restock(storage_x={sx}, storage_y={sy}, pharmacy_x={px}, pharmacy_y={py},
                                               scan_first=False))
out["map"] = corvel.current_map()
out["back"] = []
for map_id in {list(back_by)!r}:
    ok = corvel.travel_to(map_id, timeout_per_hop=120.0, retries=0)
    out["back"].append([ok, corvel.current_map()])   # the name read at once, as a caller reads it
agentlink.stop()
print("RESULT " + json.dumps(out))
"""


def record(w):
    with w.lock:
        s = w.state
        return {"crossings": [(c[0], c[1]) for c in travel.area(s).crossings],
                "takes": list(storehouse.area(s).takes), "orders": list(counters.area(s).orders),
                "map": s.map_id, "tile": s.player.tile, "spoken": list(w.desktop.spoken)}


@pytest.fixture
def farm(bot_root, world):  # noqa: F811
    town.setup(world)
    enter_map(world, load_maps()[FARM], tile=FARM_TILE)
    return world


def test_with_the_city_named_the_trip_walks_there_by_the_atlas_and_trades(run_py, bot_root, farm):
    root = map_root_at(bot_root, farm, SETTINGS + "restock_npc_map = Brightwater\n")
    out, stdout = run_for_result(run_py, root, script(1), timeout=240)
    seen = record(farm)
    assert seen["crossings"] == [(FARM, CITY)], stdout
    assert seen["map"] == CITY and out["map"] == "Brightwater"
    assert seen["takes"] or seen["orders"], "it reached the city and traded nothing\n" + stdout
    assert "Walking out of the farming zone." in seen["spoken"]
    assert REFUSAL not in seen["spoken"]
    assert out["results"] == [True], stdout


def test_with_no_city_and_no_way_off_the_farm_it_shops_nowhere_and_says_why_once(run_py, bot_root, farm):
    root = map_root_at(bot_root, farm, SETTINGS)
    out, stdout = run_for_result(run_py, root, script(2), timeout=120)
    seen = record(farm)
    # Refused, and the next cycle waits out the cooldown rather than asking again.
    assert out["results"] == [False, True], stdout
    assert "deferring further trips" in stdout, stdout
    assert seen["spoken"].count(REFUSAL) == 1, seen["spoken"]
    assert "Going to storage." not in seen["spoken"]
    assert "Walking out of the farming zone." not in seen["spoken"]
    assert seen["crossings"] == [] and seen["takes"] == [] and seen["orders"] == []
    assert seen["map"] == FARM and seen["tile"] == FARM_TILE
    assert "restock attempt 1/3 failed" not in stdout, "a refusal is no failed attempt to retry"


def test_from_a_farm_two_maps_out_the_trip_names_the_city_it_reached_and_the_farm_it_came_back_to(run_py, bot_root,
                                                                                                  world):  # noqa: F811
    # The far farm's crossings are spoken late, after the agent's position already reads the new map:
    # each crossing is seen inside a walking leg before the game names the map.
    town.setup(world)
    layouts.apply(world, "far", start="farm")
    root = map_root_at(bot_root, world, SETTINGS + "restock_npc_map = Brightwater\n")
    out, stdout = run_for_result(run_py, root, script(1, back_by=(FIELD, FAR_FARM)), timeout=300)
    seen = record(world)
    assert seen["crossings"] == [(FAR_FARM, FIELD), (FIELD, CITY), (CITY, FIELD), (FIELD, FAR_FARM)], stdout
    assert out["results"] == [True], stdout
    assert not any(s.startswith("Did not reach the city") for s in seen["spoken"]), stdout
    assert seen["takes"] or seen["orders"], "it reached the city and traded nothing\n" + stdout
    assert out["map"] == "Brightwater"
    assert out["back"] == [[True, "Reed Marsh"], [True, "Reed Marsh"]], stdout
    assert seen["map"] == FAR_FARM
