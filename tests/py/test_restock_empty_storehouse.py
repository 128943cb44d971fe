"""The example farm's restock round trip when the user never stocked the storehouse (the farm and the
city of test_restock_round_trip.py): the storehouse's list opens empty, the pharmacy sells every potion
the trip needs, and the farm kills again after the trip. A file of its own: it runs minutes of game
time, and a worker holds a file whole. Judged from the world's record: the crossings, the takes, the
purse against the orders, the red pile and the kills."""

from __future__ import annotations

from practice_world import clock
from practice_world.commands import bag, counters, health, shops, storehouse, travel
from run_flows import WHOLE_LINE_PRINT
from test_restock_round_trip import PRICE, kills_between, root  # noqa: F401

pytest_plugins = ["practice_fixtures"]


def test_a_storehouse_empty_from_the_start_leaves_the_potions_to_the_pharmacy(run_py, root, world):
    # The user never stocked the storehouse: its list opens and says nothing row by row.
    storehouse.configure(world, stored={})
    balance0 = shops.area(world.state).balance
    limit = clock.real(600.0)
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + f"""
import time
corvel.start()
corvel.keypress("e")
t = time.monotonic()
while not corvel.current_map() and time.monotonic() - t < 5:
    time.sleep(0.02)
farm_id = corvel.current_map_id()
corvel.enable_regen()
corvel.enable_enemy_mode()
corvel.enable_single_target_attack()
corvel.enable_mob_hunt("Quarry")
trips = [0]
back = [0.0]
def restock():
    on_farm = corvel.current_map_id() == farm_id
    ok = corvel.auto_restock(storage_x=60, storage_y=45, pharmacy_x=64, pharmacy_y=45,
                             storage_npc="Ansible Space-Time Storehouse", pharmacy_npc="Potion Merchant Magnus",
                             city_exit_map="Quarry", city_exit_x=62, city_exit_y=3, city_exit_dir="up",
                             npc_map="Brightwater", scan_first=False)
    if on_farm and corvel.current_map_id() != farm_id:
        trips[0] += 1
        print("trip", trips[0], "ok", ok)
    return ok
def home():
    ok = corvel.travel_to(farm_id)
    if ok:
        back[0] = time.monotonic()
    return ok
def done():
    return (trips[0] >= 1 and corvel.current_map_id() == farm_id and back[0]
            and time.monotonic() - back[0] > {clock.real(60.0)!r}) or time.monotonic() - t > {limit!r}
print("result", corvel.farm_patrol("Quarry", on_restock=restock, on_off_map=home, stop_when=done, watchdog_min=5))
print("trips", trips[0])
corvel.stop()
""", root=root, timeout=limit + 120)
    out = r.stdout
    print(out)  # the run's own account, shown when an assertion below fails
    with world.lock:
        crossed = [(c[0], c[1]) for c in travel.area(world.state).crossings]
        at = list(travel.area(world.state).crossed_at)
        orders = list(counters.area(world.state).orders)
        takes = list(storehouse.area(world.state).takes)
        spent = balance0 - shops.area(world.state).balance
        red_drunk = [t for t, slot, taken in health.area(world.state).presses if slot == "red" and taken]
        red_now = bag.total(world.state, "Large Red Potion")
    assert "trip 1" in out, out[-4000:]
    assert crossed[:2] == [(102, 12), (12, 102)], (crossed, out[-4000:])
    assert takes == [], "an empty list offers no row to take"
    bought = [(item, int(n)) for item, n in orders]
    assert bought and all(item == "Large Red Potion" for item, _ in bought), (bought, out[-4000:])
    assert spent == sum(n * PRICE[item] for item, n in bought) > 0
    # The red pile left the farm with what the drinks had left of 26 and came back with the purchase.
    left_with = 26 - sum(1 for t in red_drunk if t < at[0])
    assert red_now == 26 - len(red_drunk) + sum(n for _, n in bought)
    assert red_now > left_with, (left_with, red_now)
    assert kills_between(world, at[1], float("inf")) > 0, "the farm goes on after the trip"
