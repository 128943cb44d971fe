"""A death while the game's quantity box is open on the example farm's restock trip (death_fixtures.py):
the box goes with the death, the errand stands down with no key after it (no quantity typed into the
respawn menu), the respawn script answers the menu, and the example's resume restocks in the city and
walks back to the farm, which kills again. Each box's flow is a file of its own
(test_death_in_the_storehouse_box.py, test_death_in_the_pharmacy_box.py): each runs minutes of game
time, and a worker holds a file whole.

Judged from the world's record: deaths and respawns, the keys the dead character took, the purse
against what the counter sold, the bag on the way back, the map and the kills.
"""

from __future__ import annotations

import threading

from death_fixtures import (QUARRY, Farm, fresh_root, killing_on_the_quarry_since, output, record,
                            wait_until)
from practice_world import clock
from practice_world import run_control as rc
from practice_world.commands import _lists, bag, counters, health, shops, town
from test_death_errands import IN_FLIGHT, MENU_KEYS, kill_when

STORED = 30             # red potions in the storehouse: the trip needs the pharmacy as well
RED_AT_START = 5        # below the example's restock_hp_min (45): a trip at once
HP_MIN, HP_STOCK = 45, 50   # the example's restock_hp_min and restock_hp_stock
DIGITS = set(range(48, 58)) | set(range(96, 106))


def box_open_at(panel: str):
    def moment(w) -> bool:
        return _lists.top(w.state, panel) is not None and w.desktop.quantity_dialog() is not None
    return moment


def red_on_the_farm(w) -> int | None:
    with w.lock:
        return bag.total(w.state, "Large Red Potion") if w.state.map_id == QUARRY else None


def a_death_in_the_box_stands_the_errand_down_and_the_run_comes_back_to_the_farm(tmp_path, world, panel: str):
    town.setup(world, stored={"Large Red Potion": STORED})
    health.set_stock(world, red=RED_AT_START, blue=60)
    with world.lock:
        balance0 = shops.area(world.state).balance
    price = next(w.price for w in counters.area(world.state).counters[counters.PHARMACY].wares
                 if w.name == "Large Red Potion")
    run = Farm(fresh_root(tmp_path, world), game_minutes=6.0)
    stop = threading.Event()
    killer = threading.Thread(target=kill_when, args=(world, box_open_at(panel), stop), daemon=True)
    killer.start()
    try:
        assert wait_until(lambda: record(world)["died_at"], 300, run), "the box never opened"
    finally:
        stop.set()
        killer.join(5)
    with world.lock:
        assert world.desktop.quantity_dialog() is None
    assert wait_until(lambda: record(world)["respawned_at"], 60, run), "respawned in the city"
    arrival = []
    assert wait_until(lambda: arrival.append(red_on_the_farm(world)) or arrival[-1] is not None, 240, run), \
        "walked back to the farm map"
    back = clock.now()
    assert wait_until(lambda: killing_on_the_quarry_since(world, back), 180, run), "the farm kills again"
    run.stop()
    r = run.wait()
    assert r.returncode == 0, output(r)
    rec = record(world)
    assert len(rec["died_at"]) == 1 and len(rec["respawned_at"]) == 1, rec
    died = rec["died_at"][0]
    late = [(round(t - died, 2), vk) for t, vk, _ in rec["keys_while_dead"]
            if vk not in MENU_KEYS and t - died > IN_FLIGHT]
    assert not late, f"the errand's keys reached the dead character (seconds after, key): {late}\n" + output(r)
    # The box went with the death: a digit typed after it is a quantity typed at the respawn menu.
    with world.lock:
        typed = [(round(k.at - died, 2), k.vk) for k in world.state.keys
                 if k.route == "sendinput" and k.down and k.vk in DIGITS and k.at > died]
    assert not typed, f"a quantity was typed after the death (seconds after, key): {typed}"
    assert rec["moves_while_dead"] == 0
    said = rc.spoken(world)
    assert "Restock failed. Retrying before farming." not in said, said
    # The resume's trip filled the bag in the city, and the purse paid for that trip's want alone.
    assert HP_MIN <= arrival[-1] <= HP_STOCK, f"back on the farm with {arrival[-1]} red potions"
    with world.lock:
        spent = balance0 - shops.area(world.state).balance
    # At most what the storehouse left the bag short of, its first five drunk on the way: none bought twice.
    assert spent % price == 0 and 0 < spent // price <= HP_STOCK - STORED, f"paid for {spent / price:g} red potions"
