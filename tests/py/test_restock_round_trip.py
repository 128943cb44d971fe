"""The restock round trip of an unattended farm, twice, against the practice world over loopback TCP:
the example's farm (Old Quarry) runs low on red potions, leaves by its north gate for the city,
takes what the storehouse holds, buys the rest at the pharmacy, binds the new pile to its hotkey,
walks back to the farm map and kills again; then the same once more. Judged from the world's own
record: the crossings, the purse, the bag, the hotkeys, the keys held and the kills."""

from __future__ import annotations

import pytest

from practice_world import clock
from practice_world.commands import bag, combat, counters, farm, health, hotbar, shops, storehouse, town, travel
from practice_world.commands import keys as game_keys
from health_flows import attack_once_watched
from run_flows import UNTIL_STOPPED, WHOLE_LINE_PRINT, StopWhen, map_root_at

pytest_plugins = ["practice_fixtures"]

EXAMPLE_RESTOCK = """attack_skill_1_key = h
attack_skill_2_key = j
heal_key = 1
mp_key = 2
min_hp = 4000
min_mp = 100
restock_npc_map = Brightwater
restock_hp_min = 20
restock_hp_stock = 40
restock_mp_min = 5
restock_mp_stock = 60
quick_potion_check = false
restock_verify_scan = false
"""
PRICE = {w["name"]: w["price"] for w in town.data()["wares"][counters.PHARMACY]}


@pytest.fixture
def root(bot_root, world):
    farm.setup(world)
    town.setup(world, stored={"Large Red Potion": 10})
    bag.configure(world, always_open=True)
    health.set_stock(world, red=26, blue=60)
    health.configure(world, potion_cd=11.0, heal_hp=1500)
    return map_root_at(bot_root, world, EXAMPLE_RESTOCK)


def kills_between(world, start: float, end: float) -> int:
    with world.lock:
        return sum(1 for _, t in farm.area(world.state).deaths if start <= t <= end)


def back_and_farming_since_the_second_trip(world) -> bool:
    """Home from the second trip, a kill there, and 90 s of the game's time in which a trip nobody
    needed would have shown."""
    with world.lock:
        at = list(travel.area(world.state).crossed_at)
    return len(at) >= 4 and kills_between(world, at[3], float("inf")) > 0 and clock.now() - at[3] >= 90.0


def test_two_round_trips_restock_rebind_and_farm_on(run_py, root, world):
    # Wear fast enough that a trip's worth of red potions goes within minutes of game time.
    attack_once_watched(world, damage_per_sec=110)
    balance0 = shops.area(world.state).balance
    limit = clock.real(1800.0)   # the bound only: the flow ends once the record shows the second return
    stop = StopWhen(world, root, lambda: back_and_farming_since_the_second_trip(world))
    r = stop.run(run_py, "import corvel\n" + WHOLE_LINE_PRINT + UNTIL_STOPPED + f"""
import time
from corvel import config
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
def done():
    return stopped() or time.monotonic() - t > {limit!r}
def home():
    return corvel.travel_to(farm_id)
print("result", corvel.farm_patrol("Quarry", on_restock=restock, on_off_map=home, stop_when=done, watchdog_min=5))
print("trips", trips[0])
corvel.stop()
""", timeout=limit + 120)
    out = r.stdout
    print(out)  # the run's own account, shown when an assertion below fails
    with world.lock:
        crossed = [(c[0], c[1]) for c in travel.area(world.state).crossings]
        orders = list(counters.area(world.state).orders)
        takes = list(storehouse.area(world.state).takes)
        spent = balance0 - shops.area(world.state).balance
        chords = list(hotbar.area(world.state).chords)
        bound = {d: p.name for d, p in hotbar.area(world.state).bound.items()}
        held = set(game_keys.area(world.state).held)
        on = world.state.map_id
        red_piles = [p.count for p in bag.area(world.state).potion_rows + bag.area(world.state).other_rows
                     if p.name == "Large Red Potion"]
    assert "trips 2" in out, out[-4000:]
    assert crossed[:4] == [(102, 12), (12, 102), (102, 12), (12, 102)], (crossed, out[-4000:])
    assert "Large Plier" not in [item for item, _ in orders], "no repair tool for a run that does not repair"
    assert on == 102
    # The storehouse gave its 10 on the first trip; everything else was bought, and paid for exactly.
    assert takes == [("Large Red Potion", "10")], takes
    bought = [(item, int(n)) for item, n in orders]
    assert bought and all(item == "Large Red Potion" for item, _ in bought), bought
    assert spent == sum(n * PRICE[item] for item, n in bought)
    assert sum(red_piles) > 0, "the bag holds what was bought"
    # The binding pass put the red potion's key on a red pile after each trip, and no key stays down.
    assert bound.get("1") == "Large Red Potion", (bound, chords)
    assert sum(1 for d, name in chords if d == "1") >= 2, chords
    assert not held, held
    # Kills on the farm after each return, before the next departure (or the end of the run).
    with world.lock:
        at = list(travel.area(world.state).crossed_at)
    assert len(crossed) == 4, ("no trip nobody needed", crossed)
    assert kills_between(world, at[1], at[2]) > 0, "kills after the first trip"
    assert kills_between(world, at[3], float("inf")) > 0, "kills after the second trip"


def test_combat_that_fought_back_on_the_way_out_leaves_the_citys_npcs_alone(run_py, root, world):
    # Hurt on the farm, some way from its gate: the health thread's fight-back arms combat again
    # while the trip walks out with combat switched off, and the character reaches the city hurt.
    world.set_player(tile=(62, 40), hp=1200)
    attack_once_watched(world, damage_per_sec=150)
    health.set_stock(world, red=5)
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + f"""
import time
corvel.start()
corvel.keypress("e")
t = time.monotonic()
while not corvel.current_map() and time.monotonic() - t < 5:
    time.sleep(0.02)
corvel.enable_regen()
corvel.enable_enemy_mode()
corvel.enable_single_target_attack()
farm_id = corvel.current_map_id()
# The first drink's count line tells the trip how few are left; until then it stays on the farm.
ok = None
while corvel.current_map_id() == farm_id and time.monotonic() - t < {clock.real(120.0)!r}:
    ok = corvel.auto_restock(storage_x=60, storage_y=45, pharmacy_x=64, pharmacy_y=45,
                             storage_npc="Ansible Space-Time Storehouse", pharmacy_npc="Potion Merchant Magnus",
                             city_exit_map="Quarry", city_exit_x=62, city_exit_y=3, city_exit_dir="up",
                             npc_map="Brightwater", scan_first=False)
    time.sleep(0.2)
print("result", ok)
corvel.stop()
""", root=root, timeout=clock.real(300.0) + 60)
    out = r.stdout
    print(out)  # the run's own account, shown when an assertion below fails
    with world.lock:
        npc_hits = list(combat.area(world.state).npc_hits)
        orders = list(counters.area(world.state).orders)
        on = world.state.map_id
    assert "Under attack. Fighting back." in out, "the fight-back this test is about happened"
    assert out.index("Under attack. Fighting back.") < out.index("Switching target mode to NPCs."), "on the way out"
    assert on == 12 and orders, (on, orders)
    assert not npc_hits, f"{len(npc_hits)} blows at the city's NPCs"
