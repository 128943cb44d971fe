"""A restock trip in the city whose link to the agent goes away for a few seconds while the storehouse's
list is open, against the practice world over loopback TCP, in a fresh process: the silence of that
list is the outage's, not the storehouse's, so nothing is bought in place of the 500 potions it holds.
Judged from the world's record (the purse, the counter's orders, the storehouse's takes)."""

from __future__ import annotations

import threading
import time

import pytest

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import clock, outage, vision
from practice_world.commands import _lists, counters, shops, storehouse, town
from run_flows import map_root_at, run_for_result_beside

CITY = 12
OUTAGE_SECS = 4.5       # of game time, while the list is open
SETTINGS = """
[restock]
quick_potion_check = false
restock_verify_scan = false
restock_retry_delay = 0
restock_npc_map = Brightwater
"""


def beside(tile):
    return tile[0], tile[1] + 1


def script() -> str:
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
ok = actions.auto_restock(storage_x={sx}, storage_y={sy}, pharmacy_x={px}, pharmacy_y={py}, scan_first=False)
agentlink.stop()
print("RESULT " + json.dumps({{"ok": ok}}))
"""


def cut_the_link_while_the_list_is_open(w, stop: threading.Event, cut: list) -> None:
    while not stop.is_set():
        with w.lock:
            open_now = _lists.top(w.state, storehouse.TAKE) is not None
        if open_now:
            cut.append(outage.agent_away(w))
            time.sleep(clock.real(OUTAGE_SECS))
            outage.agent_back(w)
            return
        time.sleep(0.005)


@pytest.fixture
def city(bot_root, world):  # noqa: F811
    town.setup(world, enter=True, stored={"Large Red Potion": 500})
    return world


def test_an_outage_at_the_storehouse_list_buys_nothing_in_place_of_what_it_holds(run_py, bot_root, city):
    balance0 = shops.area(city.state).balance
    cut = []
    out, stdout = run_for_result_beside(run_py, map_root_at(bot_root, city, SETTINGS), script(), 240,
                                        lambda stop: cut_the_link_while_the_list_is_open(city, stop, cut))
    print(stdout)  # the run's own account, shown when an assertion below fails
    with city.lock:
        orders = list(counters.area(city.state).orders)
        spent = balance0 - shops.area(city.state).balance
        takes = list(storehouse.area(city.state).takes)
    assert cut and cut[0] >= 1, "the link was up when the list opened, and went"
    assert orders == [] and spent == 0, ("bought in place of what the storehouse holds", orders, spent)
    assert "the storehouse never answered about Large Red Potion" in stdout, stdout[-4000:]
    # Unknown, not none: the next attempt, with the link back, asked the storehouse again.
    assert takes == [("Large Red Potion", "197")], (takes, stdout[-4000:])
    assert out["ok"] is True
