"""Deaths during a restock trip, against the practice world over loopback TCP, in a fresh process: the
city's NPCs trade, the example's respawn script (scripts/mortal.py) answers the respawn menu, and the
resume restocks in the city as the example's does. The game kills the character on the walk out of the
farm, at the storehouse's list, at the pharmacy's counter and on the walk between the shops (a death in
a quantity box: test_death_in_the_storehouse_box.py, test_death_in_the_pharmacy_box.py).

Judged from the world's record: no key of the trip reached the dead character once the death had
travelled to the engine (the respawn menu's own keys aside), the trip that met the death made no
retry, the character respawned once, and the resume's trip filled the bag.
"""

from __future__ import annotations

import shutil
import threading
import time
from pathlib import Path

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import clock, vision
from practice_world import run_control as rc
from practice_world.commands import _lists, bag, counters, death, health, storehouse, town
from practice_world.commands import keys as game_keys
from practice_world.maps import enter_map, load_maps
from run_flows import START_AND_LOCATE, map_root_at, run_for_result_beside

CITY, QUARRY = 12, 102
EXIT = (62, 3)          # inside Old Quarry's north gate to the city
MORTAL = Path(__file__).resolve().parents[2] / "examples" / "scripts" / "mortal.py"
SETTINGS = """
[restock]
quick_potion_check = false
restock_verify_scan = false
restock_npc_map = Brightwater
restock_hp_min = 100
restock_hp_stock = 120
"""
# The respawn script's keys: the menu's steps and its Enter.
MENU_KEYS = {death.VK_S, death.VK_W, death.VK_ENTER}
# A key already on its way when the character fell is no key into the menu (the death lines travel to
# the engine as a key travels to the game); in game seconds.
IN_FLIGHT = 1.0


def beside(tile):
    return tile[0], tile[1] + 1


def script() -> str:
    npcs = {n["name"]: tuple(n["tile"]) for n in vision.data()["npcs"][str(CITY)]}
    (sx, sy), (px, py) = beside(npcs[storehouse.NPC]), beside(npcs[counters.PHARMACY])
    return START_AND_LOCATE + f"""
import json
from corvel import actions, health
ARGS = dict(storage_x={sx}, storage_y={sy}, pharmacy_x={px}, pharmacy_y={py}, scan_first=False,
            city_exit_map="Quarry", city_exit_x={EXIT[0]}, city_exit_y={EXIT[1]}, city_exit_dir="up")
health.note_bag_counts({{"hp": 3, "mp": 500}})
resumed = []
def resume():
    resumed.append(actions.auto_restock(**ARGS))
evt = corvel.enable_auto_resurrect(resume)
first = actions.auto_restock(**ARGS)
t = time.monotonic()
while not (resumed and evt.is_set()) and time.monotonic() - t < {clock.real(120.0)!r}:
    time.sleep(0.05)
corvel.stop()
print("RESULT " + json.dumps({{"first": first, "resumed": resumed}}))
"""


def kill_when(w, moment, stop: threading.Event) -> None:
    while not stop.is_set():
        with w.lock:
            now = moment(w)
        if now:
            death.kill(w, "Plague Rat")
            return
        time.sleep(0.005)


def storehouse_list_open(w) -> bool:
    return _lists.top(w.state, storehouse.TAKE) is not None


def pharmacy_list_open(w) -> bool:
    return _lists.top(w.state, counters.PANEL) is not None


def on_the_walk_to_the_pharmacy(w) -> bool:
    # The take is done and a walking key is held: the pharmacy's stand is a few tiles away, and the walk
    # may end a tile short of it, so no tile of the way marks the moment.
    return bool(storehouse.area(w.state).takes) and bool(game_keys.area(w.state).held & game_keys.DIRECTIONS.keys())


def on_the_walk_out_of_the_farm(w) -> bool:
    return w.state.map_id == QUARRY and w.state.player.tile[1] <= EXIT[1] + 6


@pytest.fixture
def city(bot_root, world):  # noqa: F811
    town.setup(world, enter=True, stored={"Large Red Potion": 40})
    health.set_stock(world, red=3, blue=60)
    shutil.copy(MORTAL, bot_root / "scripts" / "mortal.py")
    return world


@pytest.mark.parametrize("moment, start", [
    pytest.param(on_the_walk_out_of_the_farm, (QUARRY, (EXIT[0], EXIT[1] + 12)), id="on the walk out of the farm"),
    pytest.param(storehouse_list_open, None, id="at the storehouse list"),
    pytest.param(pharmacy_list_open, None, id="at the pharmacy counter"),
    pytest.param(on_the_walk_to_the_pharmacy, None, id="on the walk between the shops"),
])
def test_a_death_during_the_trip_stands_it_down_and_the_resume_restocks_in_the_city(run_py, bot_root, city, moment,
                                                                                      start):
    if start:
        enter_map(city, load_maps()[start[0]], tile=start[1])
    out, stdout = run_for_result_beside(run_py, map_root_at(bot_root, city, SETTINGS), script(), 240,
                                        lambda stop: kill_when(city, moment, stop))
    print(stdout)  # the run's own account, shown when an assertion below fails
    with city.lock:
        a = death.area(city.state)
        died, respawned = list(a.died_at), list(a.respawned_at)
        keys, moves = list(a.keys_while_dead), a.moves_while_dead
        red = bag.total(city.state, "Large Red Potion")
    assert len(died) == 1, ("the moment never came", stdout[-4000:])
    assert len(respawned) == 1, stdout[-4000:]
    into_the_menu = [(round(t - died[0], 2), vk) for t, vk, _ in keys
                     if vk not in MENU_KEYS and t - died[0] > IN_FLIGHT]
    assert not into_the_menu, f"the trip's keys reached the dead character (seconds after, key): {into_the_menu}"
    assert moves == 0, "no walk moved the dead character"
    assert out["first"] is False, stdout[-4000:]
    said = rc.spoken(city)
    assert "Restock failed. Retrying before farming." not in said, said
    # The hunt keeps off a death's spot on the farm, said once the death is; a street of the city has
    # no monster to keep off.
    avoiding = "Avoiding the area where I died for a while."
    if start:
        assert said.count(avoiding) == 1 and said.index(avoiding) > said.index("Died \u2014 resurrecting"), said
    else:
        assert avoiding not in said, said
    assert out["resumed"] == [True], stdout[-4000:]
    assert red >= 120, f"the resume's trip filled the bag: {red} red potions"
