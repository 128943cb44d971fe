"""Bag clearing against the practice world over loopback TCP: the unlisted deposit sweep at the
storehouse, the discard pass by exact names and counts, the auto chest, the shard broker's search,
and a full bag in the field ending the run when nothing is configured to clear it.
"""

from __future__ import annotations

import threading

import pytest

import corvel
from corvel import actions, config, keyboard, navigation, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from run_flows import WHOLE_LINE_PRINT, map_root_at, run_root
from practice_world.maps import enter_map, load_maps
from practice_world.commands import bag, bag_discard, chests, field_loot, npcs, shops, storage_deposit, walking
from practice_world.commands import keys as game_keys
from practice_world.world import KIND_NPC

START = (152, 98)
BRIGHTWATER = load_maps()[12]
SETTINGS = ("bag_discard_items", "bag_storage_items", "min_hp", "menu_step_sleep")


@pytest.fixture
def town(game):
    """The character standing still in town, settings fresh, the bag open on "All items"."""
    saved = {k: config.get(k, None) for k in SETTINGS}
    navigation.reset_state()
    corvel.gamepos.reset()
    game.set_player(tile=START, hp=3000, max_hp=5230)
    actions._reset_quantity_routes()
    with game.lock:
        game_keys.area(game.state).panels[:] = ["game menu: items;All items"]
    yield game
    with game.lock:
        game_keys.area(game.state).panels.clear()
    actions._reset_quantity_routes()
    shared_state.suppress_focus_pause.set()
    for k, v in saved.items():
        config.set(k, "" if v is None else v)


class BoxWatch:
    """Notes, while it runs, whether the menu pause held every time the quantity box was open."""

    def __init__(self, world):
        self.world, self.unpaused, self.seen = world, 0, 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.wait(0.005):
            if self.world.desktop.quantity_dialog() is not None:
                self.seen += 1
                self.unpaused += not shared_state.pause_background.is_set()

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def test_the_discard_destroys_only_exact_names_with_their_spoken_counts(town):
    config.set("bag_discard_items", "Wolf Fang, Iron Ore")
    # The tab walk opens nothing, and each discard's Escapes close the bag: one stack per opening.
    bag.configure(town, subcategory="All items", other_rows=[
        bag.Pile("Wolf", 5), bag.Pile("Wolf Fang Tooth", 3), bag.Pile("Iron Ore", 0, form="name_first"),
        bag.Pile("Wolf Fang", 31, restricted=True)])
    with BoxWatch(town) as box:
        assert actions._discard_configured_items() == 1
    with town.lock:
        assert bag_discard.area(town.state).typed == [("Wolf Fang", "31")]
        left = [(p.name, p.count) for p in bag.area(town.state).other_rows]
        potions = [p.name for p in bag.area(town.state).potion_rows]
    assert left == [("Wolf", 5), ("Wolf Fang Tooth", 3)]
    assert "Large Red Potion" in potions
    assert box.seen > 0 and box.unpaused == 0, "a potion key could have landed in the box"
    assert shared_state.suppress_focus_pause.is_set()
    assert not shared_state.pause_background.is_set()


def test_the_unlisted_sweep_banks_the_loot_and_keeps_the_essentials(town):
    keeper = "Storehouse Keeper"
    town.add_entity(keeper, kind=KIND_NPC, tile=(START[0] + 2, START[1]), hp=50000)
    npcs.configure(town, rows={keeper: storage_deposit.KEEPER_ROWS})
    storage_deposit.configure(town, keepers={keeper})
    bag.configure(town, other_rows=[bag.Pile("Wolf Fang", 12), bag.Pile("Large Plier", 2), bag.Pile("Iron Ore", 40)])
    with town.lock:
        game_keys.area(town.state).panels.clear()
    with BoxWatch(town) as box:
        assert actions._deposit_loot_sweep(keeper) == 2
    with town.lock:
        stored = dict(storage_deposit.area(town.state).stored)
        typed = list(storage_deposit.area(town.state).typed)
        kept = [p.name for p in bag.area(town.state).potion_rows + bag.area(town.state).other_rows]
        panels = list(game_keys.area(town.state).panels)
    assert stored == {"Wolf Fang": 12, "Iron Ore": 40}
    assert typed == ["9999", "9999"]
    assert "Large Plier" in kept and "Large Red Potion" in kept and "Pet Rice Roll" in kept
    assert panels == [], "every menu closed"
    assert box.seen > 0 and box.unpaused == 0
    assert actions._deposit_storage_full is False


def walks_after(world) -> bool:
    """Holding "d" right after a flow moves the character: nothing left in front holds the walk."""
    with world.lock:
        start, refused = world.state.player.wx, walking.area(world.state).refused
    keyboard.keydown("d")
    try:
        moved = wait_until(lambda: world.state.player.wx >= start + 2000, 5.0)
    finally:
        keyboard.keyup("d")
    with world.lock:
        return moved and walking.area(world.state).refused == refused


def discard_two(town):
    config.set("bag_discard_items", "Wolf Fang, Iron Ore")
    bag.configure(town, subcategory="All items", other_rows=[bag.Pile("Wolf Fang", 31), bag.Pile("Iron Ore", 12)])
    return actions._discard_configured_items(), [n for n, _ in bag_discard.area(town.state).destroyed], 2


def discard_kept(town):
    # The game holds Shift+Delete on a kept pile in a silent refusal that only Escape takes away.
    config.set("bag_discard_items", "Wolf Fang")
    bag.configure(town, subcategory="All items", other_rows=[bag.Pile("Wolf Fang", 31)])
    with town.lock:
        bag_discard.area(town.state).kept = {"Wolf Fang"}
    return actions._discard_configured_items(), list(bag_discard.area(town.state).refused), 0


def deposit_into_full_storage(town):
    keeper = "Storehouse Keeper"
    # Behind the character: a keeper on its right would stop the walk after the flow.
    town.add_entity(keeper, kind=KIND_NPC, tile=(START[0] - 2, START[1]), hp=50000)
    npcs.configure(town, rows={keeper: storage_deposit.KEEPER_ROWS})
    storage_deposit.configure(town, keepers={keeper}, capacity=1, stored={"Bone": 5})
    bag.configure(town, other_rows=[bag.Pile("Wolf Fang", 12)])
    return actions._deposit_loot_sweep(keeper), list(storage_deposit.area(town.state).typed), 0


@pytest.mark.parametrize("flow, bag_open, done", [
    (discard_two, True, ["Wolf Fang", "Iron Ore"]),     # the bag a caller opened, then the bag bar
    (discard_two, False, ["Wolf Fang", "Iron Ore"]),    # the bag bar from the start
    (discard_kept, True, ["Wolf Fang"]),
    (discard_kept, False, ["Wolf Fang"]),
    (deposit_into_full_storage, False, ["9999"]),       # the box answers, the list and the menu close
])
def test_a_bag_clearing_flow_hands_the_keyboard_back_to_the_world(town, flow, bag_open, done):
    # Each close presses Escape only while something is open: an Escape with nothing open opens the
    # game menu, and the walk after the flow stands still behind it.
    with town.lock:
        if not bag_open:
            game_keys.area(town.state).panels.clear()
        game_keys.area(town.state).game_menus_opened = 0
    result, record, moved = flow(town)
    assert (result, record) == (moved, done)
    with town.lock:
        assert game_keys.area(town.state).panels == []
        assert game_keys.area(town.state).game_menus_opened == 0
    assert walks_after(town), "the walk is held by a menu"


def test_two_chest_lines_start_one_flow_and_attacks_off_before_stay_off(town):
    with town.lock:
        game_keys.area(town.state).panels.clear()
    corvel.disable_attack()
    corvel.enable_auto_chest()
    corvel.enable_auto_chest()
    try:
        chest = chests.add_chest(town, tile=(START[0] + 1, START[1]))
        assert wait_until(lambda: any("Old Chest;" in u.text for u in corvel.speech.utterances_since(0.0)), 3.0)
        corvel.speech.inject("Old Chest;1 HP;1 Yard")
        assert wait_until(lambda: chests.opened(town) == [chest.id], 15.0)
        assert wait_until(lambda: not actions._chest_active, 15.0)
        assert chests.opened(town) == [chest.id]
        assert actions._attack_enabled is False, "the flow gave back only what it switched off"
        assert actions._single_target_running is False
    finally:
        corvel.disable_auto_chest()
        corvel.enable_attack()


def test_the_broker_is_found_at_the_second_search_tile_and_saved(run_py, bot_root, world):
    # Mob vision reaches 20 tiles here: the broker, across the city, is out of sight of the first
    # search tile and in sight of the second.
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    with world.lock:
        world.state.view_tiles = 20
    broker = world.add_entity("Shard Broker", kind=KIND_NPC, tile=(112, 44), hp=9_000_000, map_id=12)
    root = map_root_at(bot_root, world, extra="\n[restock]\nshard_broker_search = 50,40|110,40\n")
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + """
from corvel import actions, config
corvel.start()
print("found", actions._locate_shard_broker("Shard Broker"))
print("saved", config.get_int("shard_broker_x"), config.get_int("shard_broker_y"))
corvel.stop()
""", root=root, timeout=180)
    out = r.stdout + r.stderr
    assert f"found {broker.tile}" in out, out
    assert f"saved {broker.tile[0]} {broker.tile[1]}" in out
    assert "searching for 'Shard Broker' near (50,40)" in out and "searching for 'Shard Broker' near (110,40)" in out
    assert "Found the shard broker. Remembering where it stands." in out
    text = (root / "config.ini").read_text()
    assert f"shard_broker_x={broker.tile[0]}" in text and f"shard_broker_y={broker.tile[1]}" in text


def test_the_city_check_the_not_found_report_and_the_atlas_hint(run_py, bot_root, world):
    # A configured city the current map does not name keeps the errand for later, walking nothing.
    # A name nobody answers to is reported with the merchants in vision. The broker stands beyond
    # vision of the start; the NPC atlas remembers it a few tiles off, so the first call for it walks
    # there and confirms it without walking a search tile, and the next returns the saved tile.
    enter_map(world, BRIGHTWATER, tile=(50, 40))
    with world.lock:
        world.state.view_tiles = 20
    broker = world.add_entity("Shard Broker", kind=KIND_NPC, tile=(112, 44), hp=9_000_000, map_id=12)
    world.add_entity("Potion Merchant Magnus", kind=KIND_NPC, tile=(54, 41), hp=9_000_000, map_id=12)
    root = map_root_at(bot_root, world, extra="\n[restock]\nshard_broker_search = 50,40\n")
    (root / "scripts" / "wall" / "Brightwater.npcs.json").write_text(
        '{"map": "Brightwater", "npcs": {"shard broker": {"name": "Shard Broker", "x": 108, "y": 42}}}',
        encoding="utf-8")
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + """
import time
from corvel import actions, config, memsafe, navigation, patrol
corvel.start()
corvel.keypress("e")  # the game says where we are: the map is known
deadline = time.monotonic() + 5
while not navigation.current_map() and time.monotonic() < deadline:
    corvel.timewait(0.1)
memsafe.safe_to_read("broker check")  # the read gate has seen the map ...
memsafe._age_map_change(12.0)         # ... and it has settled, as after a while on it
config.set("restock_npc_map", "Frostvale")
print("elsewhere", actions._locate_shard_broker("Shard Broker"), navigation.current_map())
config.set("restock_npc_map", " BRIGHT ")
print("nobody", actions._locate_shard_broker("Shard Dealer"))
patrol._reset_snap_cache()  # in a farm other readers keep the shared view fresh; here none does
print("found", actions._locate_shard_broker("Shard Broker"))
print("again", actions._locate_shard_broker("Shard Broker"))
corvel.stop()
""", root=root, timeout=180)
    out = r.stdout + r.stderr
    assert "elsewhere None Brightwater" in out, out
    assert "not actually on 'frostvale' yet (map says 'Brightwater')" in out
    assert "nobody None" in out
    report = next(l for l in out.splitlines() if "'Shard Dealer' not seen from any search waypoint (50,40)" in l)
    assert "the sweep cannot run this trip. The merchants actually visible here are: " in report
    assert "Potion Merchant Magnus" in report and "If one of those buys shards" in report
    assert "Could not find Shard Dealer. " in out and " other merchants are here." in out
    assert "the NPC atlas remembers 'Shard Broker' at (108,42) \u2014 going straight there" in out
    assert f"'Shard Broker' confirmed at ({broker.tile[0]},{broker.tile[1]}) from the atlas \u2014 saving it" in out
    assert f"found {broker.tile}" in out and f"again {broker.tile}" in out
    assert out.count("searching for") == 1, "only the unknown name sweeps: the atlas answer spares it"
    text = (root / "config.ini").read_text()
    assert f"shard_broker_x={broker.tile[0]}" in text and f"shard_broker_y={broker.tile[1]}" in text


def test_a_full_bag_in_the_field_with_nothing_configured_quits_and_stops_the_run(run_py, tmp_path, world):
    world.set_player(tile=START, hp=5000, max_hp=5230)
    field_loot.configure(world, key="z", drops=[field_loot.Drop("Wolf Fang", (START[0] + 1, START[1]))])
    shops.configure(world, room=0)
    root = run_root(tmp_path, world)
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + """
import time
corvel.start()
corvel.enable_clearbag()
corvel.keypress("z")
deadline = time.monotonic() + 20
try:
    while time.monotonic() < deadline:
        corvel.check_abort()
        corvel.timewait(0.1)
    print("still running")
except SystemExit as e:
    print("stopped:", e)
""", root=root, timeout=120)
    assert "stopped:" in r.stdout, r.stdout + r.stderr
    assert "Bag is full. Quitting the game." in r.stdout + r.stderr
    assert "bag OVERWEIGHT" in r.stdout + r.stderr
    with world.lock:
        assert field_loot.area(world.state).refused == ["Wolf Fang"]
