"""The restock trip against the practice world over loopback TCP: a character in the city and low
on red potions proves where it is, takes what the storehouse holds, buys the rest at the pharmacy,
rebinds and answers True; a character on the farm leaves by its exit tile and proves the city; a second caller is refused while a trip holds the claim; three failed
attempts arm the cooldown; a booked bag-clear errand runs before the shopping."""

from __future__ import annotations

import threading

import pytest

import corvel
from corvel import actions, config, health, purse, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import bag, counters, hotbar, npcs, shops, storehouse, travel
from practice_world.commands import keys as game_keys
from practice_world.maps import enter_map, load_maps
from practice_world.world import KIND_NPC
from trade_fixtures import START, beside  # noqa: F401

SETTINGS = ("quick_potion_check", "restock_verify_scan", "restock_max_attempts", "restock_retry_delay",
            "restock_npc_map", "menu_step_sleep")
PHARMACY_TILE = (START[0] - 2, START[1])
STORAGE_TILE = (START[0] + 2, START[1])      # where trade_fixtures.beside puts the storehouse
# The tiles the trip is given: beside each NPC, where a script's restock table would put them.
PHARMACY_STAND = (PHARMACY_TILE[0] + 1, PHARMACY_TILE[1])
STORAGE_STAND = (STORAGE_TILE[0] - 1, STORAGE_TILE[1])


@pytest.fixture
def trip(beside):
    saved = {k: config.get(k, None) for k in SETTINGS}

    def reset():
        actions.reset_restock_state()
        actions.reset_bag_load_state()
        actions.reset_hotkey_state()
        purse.reset()
        health.reset_run_counters()
        health.note_bag_counts({k: -1 for k in ("hp", "mp", "pet_hp", "pet_mp", "rice_roll", "repair", "plasma")})
    reset()
    # Counter mode straight from the counts: the checks against the game have tests of their own.
    config.set("quick_potion_check", "false")
    config.set("restock_verify_scan", "false")
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    with game.lock:
        was = (game.state.map_id, game.state.map_name, game.state.walls)
    game.set_map(12, "Brightwater")
    # The game has just spoken where the character stands, as it does in the world: an earlier test
    # file of this process may have left the engine's last word from the game minutes old, and a
    # trip in a silent game is refused.
    corvel.keypress("e")
    assert wait_until(lambda: corvel.navigation._spoken_pos_age() < 5.0, 5.0)
    yield game
    reset()
    with game.lock:
        game.state.map_id, game.state.map_name, game.state.walls = was
    for k, v in saved.items():
        config.set(k, "" if v is None else v)
    shared_state.suppress_focus_pause.set()


def city_args(**extra):
    args = dict(storage_x=STORAGE_STAND[0], storage_y=STORAGE_STAND[1], pharmacy_x=PHARMACY_STAND[0],
                pharmacy_y=PHARMACY_STAND[1], scan_first=False, npc_map="brightwater")
    return {**args, **extra}


def test_a_character_low_on_red_potions_takes_from_storage_buys_the_rest_and_rebinds(trip, capfd):
    game = trip
    game.add_entity(counters.PHARMACY, kind=KIND_NPC, tile=PHARMACY_TILE, hp=50000)
    npcs.configure(game, rows={storehouse.NPC: storehouse.MENU_ROWS,
                               counters.PHARMACY: counters.menu_rows(counters.PHARMACY_ROW)})
    storehouse.configure(game, stored={"Large Red Potion": 40})
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(
        counters.PHARMACY_ROW, [counters.Ware("Large Red Potion", 1000)])})
    shops.configure(game, room=1000, balance=1_000_000)
    bag.configure(game, potion_rows=[bag.Pile("Large Red Potion", 3)])
    health.note_bag_counts({"hp": 3, "mp": 500})
    with game.lock:
        game_keys.area(game.state).mode = game_keys.MODE_VALUES.index("enemies")   # as the farm left it

    assert actions.auto_restock(**city_args()) is True
    with game.lock:
        takes = list(storehouse.area(game.state).takes)
        orders = list(counters.area(game.state).orders)
    assert takes == [("Large Red Potion", "40")]
    assert orders == [("Large Red Potion", "157")], "the pharmacy sells what storage did not hold"
    assert health.get_potion_counts()["hp"] == 200
    # Something came, so the binding pass ran over the bag bar and bound the red key to the pile
    # the take and the purchase joined: the bag holds the 200 the engine counts.
    with game.lock:
        assert bag.total(game.state, "Large Red Potion") == 200
        assert ("1", "Large Red Potion") in hotbar.area(game.state).chords
        assert hotbar.area(game.state).bound["1"] is bag.piles_named(game.state, "Large Red Potion")[0]
        assert not game_keys.area(game.state).held, "no key is left down after the pass"
    assert "counts read while binding: hp=200" in capfd.readouterr().out
    assert actions._last_restock_map == "brightwater"
    assert actions._acquired_this_trip == {}, "emptied when the call ends"
    assert wait_until(lambda: "Restock complete. Switching back to enemies mode." in game.desktop.spoken, 2.0)
    assert actions._last_restock_failure == 0.0
    with game.lock:
        assert game_keys.MODE_VALUES[game_keys.area(game.state).mode] == "enemies", "the farm's targets again"
        assert not game_keys.area(game.state).panels, "nothing left open in front of the world"


def low_on_red_with_an_empty_storehouse(game, price: int, room: int):
    """Three red potions in the bag, none in the storehouse, the pharmacy selling them at `price`, the
    bag's room `room` and a million in the purse."""
    game.add_entity(counters.PHARMACY, kind=KIND_NPC, tile=PHARMACY_TILE, hp=50000)
    npcs.configure(game, rows={storehouse.NPC: storehouse.MENU_ROWS,
                               counters.PHARMACY: counters.menu_rows(counters.PHARMACY_ROW)})
    storehouse.configure(game, stored={})
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(
        counters.PHARMACY_ROW, [counters.Ware("Large Red Potion", price)])})
    shops.configure(game, room=room, balance=1_000_000)
    bag.configure(game, potion_rows=[bag.Pile("Large Red Potion", 3)])
    health.note_bag_counts({"hp": 3, "mp": 500})
    return game


def test_a_full_bag_sends_no_one_to_the_pharmacy_and_the_trip_says_what_it_went_without(trip):
    # The bag's load reads full: the trip walked to the pharmacy, typed an order the game refused, and
    # said "Restock complete." with nothing bought.
    game = low_on_red_with_an_empty_storehouse(trip, price=1000, room=0)
    actions._note_bag_load(100, 10000)     # the session's first reading: nothing to clear at the start
    actions._note_bag_load(10000, 10000)
    config.set("restock_retry_delay", "0")
    actions.auto_restock(**city_args())
    with game.lock:
        orders = list(counters.area(game.state).orders)
        visits = npcs.area(game.state).picked.count((counters.PHARMACY, counters.PHARMACY_ROW))
    assert orders == [] and visits == 0, (orders, visits)
    spoken = game.desktop.spoken
    assert spoken.count("The bag is full; not buying Large Red Potion.") == 1, spoken
    assert "Restock complete. Switching back to enemies mode." not in spoken, spoken
    assert wait_until(lambda: "Restock ended with the bag full; Large Red Potion still short. Switching back to "
                              "enemies mode." in game.desktop.spoken, 2.0), game.desktop.spoken


def test_a_second_caller_is_refused_while_a_trip_holds_the_claim(trip):
    held, done = threading.Event(), threading.Event()

    def holder():
        actions._restock_claim()
        held.set()
        done.wait(10)
        actions._restock_release()

    t = threading.Thread(target=holder)
    t.start()
    try:
        assert held.wait(5)
        assert actions.auto_restock(**city_args()) is False
    finally:
        done.set()
        t.join()
    assert actions._last_restock_failure == 0.0, "a refusal arms no cooldown"


def test_three_failed_attempts_arm_the_cooldown_and_the_next_call_waits(trip):
    game = trip
    config.set("restock_retry_delay", "0")
    health.note_bag_counts({"hp": 3, "mp": 500})
    # The NPC map is elsewhere: every attempt commits and then proves it did not arrive.
    assert actions.auto_restock(**city_args(npc_map="Reed Marsh")) is False
    failed = "Did not reach the city; will retry restock. the script's npc_map says Reed Marsh; the character is on "
    assert wait_until(lambda: sum(s.startswith(failed) for s in game.desktop.spoken) == 3, 2.0), game.desktop.spoken
    assert game.desktop.spoken.count("Restock failed. Retrying before farming.") == 2
    assert actions._last_restock_failure > 0
    before = len(game.desktop.spoken)
    assert actions.auto_restock(**city_args(npc_map="Reed Marsh")) is True, "deferred, not failed"
    assert not any(s.startswith("Did not reach the city") for s in game.desktop.spoken[before:])


def test_unknown_parameters_are_refused_like_a_python_call():
    with pytest.raises(TypeError):
        actions.auto_restock(no_such_parameter=1)
    with pytest.raises(TypeError):
        actions.auto_restock(None, None, 1, storage_x=2)
    assert corvel.auto_restock is actions.auto_restock


def test_a_booked_bag_clear_errand_banks_the_listed_loot_before_the_shopping(trip):
    game = trip
    saved = config.get("bag_storage_items", None)
    config.set("bag_storage_items", "Wolf Fang")
    try:
        storehouse.configure(game, stored={"Large Red Potion": 500})
        bag.configure(game, other_rows=[bag.Pile("Wolf Fang", 12)])
        with game.lock:
            game_keys.area(game.state).panels.clear()
        health.note_bag_counts({"hp": 3, "mp": 500})
        actions._deposit_needed = True

        assert actions.auto_restock(**city_args()) is True
        with game.lock:
            stored = dict(storehouse.area(game.state).stored)
            takes = list(storehouse.area(game.state).takes)
        assert stored == {"Large Red Potion": 303, "Wolf Fang": 12}
        assert takes == [("Large Red Potion", "197")]
        spoken = list(game.desktop.spoken)
        assert spoken.index("Storing listed items.") < spoken.index("Going to storage.")
        assert actions._deposit_needed is False
        assert actions._deposit_failed_at == 0.0
    finally:
        config.set("bag_storage_items", "" if saved is None else saved)


def test_a_character_on_the_farm_leaves_by_the_exit_proves_the_city_and_takes_from_storage(trip):
    game = trip
    enter_map(game, load_maps()[101], tile=(4, 57))
    # Beside the Brightwater side of the Reed Marsh gate, where the crossing puts the character.
    game.add_entity(storehouse.NPC, kind=KIND_NPC, tile=(114, 42), hp=50000, map_id=12)
    storehouse.configure(game, stored={"Large Red Potion": 500})
    health.note_bag_counts({"hp": 3, "mp": 500})
    corvel.keypress("e")  # the farm's own position line: the trip knows it stands on the farm map
    assert wait_until(lambda: corvel.current_map() == "Reed Marsh", 5.0)

    args = city_args(storage_x=115, storage_y=42, city_exit_map="reed marsh", city_exit_x=2, city_exit_y=57,
                     city_exit_dir="left")
    assert actions.auto_restock(**args) is True
    with game.lock:
        takes = list(storehouse.area(game.state).takes)
        on = game.state.map_id
    assert on == 12
    assert takes == [("Large Red Potion", "197")]
    spoken = list(game.desktop.spoken)
    assert "Walking out of the farming zone." in spoken
    assert "Restock failed. Retrying before farming." not in spoken, "the first attempt got there"
    with game.lock:
        crossed = [(c[0], c[1]) for c in travel.area(game.state).crossings]
    assert crossed == [(101, 12)]
    assert actions._last_restock_map == "brightwater"


def test_the_pharmacy_leaves_its_menu_closed_so_the_walk_to_the_grocer_goes_on_in_the_same_attempt(trip):
    # The pharmacy's list closes on Escape and its NPC menu stays behind it, holding the walking keys;
    # the visit closes that too, or the walk to the grocer stands still and the trip needs a retry.
    game = trip
    saved = {k: config.get(k, None) for k in ("enable_repair", "char_level")}
    config.set("enable_repair", "2")
    config.set("char_level", "70")
    grocer_tile = (START[0], START[1] + 2)
    try:
        game.add_entity(counters.PHARMACY, kind=KIND_NPC, tile=PHARMACY_TILE, hp=50000)
        game.add_entity(counters.GROCER, kind=KIND_NPC, tile=grocer_tile, hp=50000)
        npcs.configure(game, rows={storehouse.NPC: storehouse.MENU_ROWS,
                                   counters.PHARMACY: counters.menu_rows(counters.PHARMACY_ROW),
                                   counters.GROCER: counters.menu_rows(counters.GROCER_ROW)})
        storehouse.configure(game, stored={})
        counters.configure(game, counters={
            counters.PHARMACY: counters.Counter(counters.PHARMACY_ROW, [counters.Ware("Large Red Potion", 1000)]),
            counters.GROCER: counters.Counter(counters.GROCER_ROW, [counters.Ware("Large Plier", 500)])})
        shops.configure(game, room=1000, balance=1_000_000)
        health.note_bag_counts({"hp": 3, "mp": 500, "repair": 0})

        actions.auto_restock(**city_args(grocer_x=grocer_tile[0], grocer_y=grocer_tile[1] - 1))
        with game.lock:
            ordered = [item for item, _ in counters.area(game.state).orders]
            left_open = list(game_keys.area(game.state).panels)
        assert ordered[:2] == ["Large Red Potion", "Large Plier"], ordered
        assert "Restock failed. Retrying before farming." not in game.desktop.spoken
        assert not left_open, left_open
    finally:
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


# ---- a price the purse cannot pay ------------------------------------------------------------------

@pytest.mark.parametrize("price, balance_line, orders_placed", [
    pytest.param(10**18, None, 1, id="a price of 1,000,000,000,000,000,000 and the balance never heard"),
    pytest.param(10**18, "arnebia: 1,000,000", 0, id="a price of 1,000,000,000,000,000,000 past the balance heard"),
    pytest.param(10**23, "arnebia: 1,000,000", 0, id="a price past 64 bits and the balance heard"),
    pytest.param(10**23, None, 0, id="a price past 64 bits and the balance never heard"),
])
def test_a_potion_the_purse_cannot_pay_costs_nothing_and_no_later_trip_comes_back_for_it(
        trip, price, balance_line, orders_placed):
    game = low_on_red_with_an_empty_storehouse(trip, price=price, room=1000)
    if balance_line:
        game.push_speech(balance_line)         # the bag panel reads the balance out, as in ordinary play
        assert wait_until(lambda: purse.balance() == 1_000_000, 2.0)
    config.set("restock_retry_delay", "0")
    for _ in range(2):                         # the trip, and the patrol's next restock check
        actions.auto_restock(**city_args())
    with game.lock:
        orders = list(counters.area(game.state).orders)
        balance = shops.area(game.state).balance
        red = bag.total(game.state, "Large Red Potion")
        visits = npcs.area(game.state).picked.count((counters.PHARMACY, counters.PHARMACY_ROW))
    assert balance == 1_000_000 and red == 3, "nothing was paid and nothing came"
    assert len(orders) == orders_placed, orders
    assert visits == 1, "the second check sends no trip to the pharmacy for a potion it cannot pay"
    if price < 2**63:
        assert "Not enough Arnebia for Large Red Potion." in game.desktop.spoken
    else:  # a price the bot cannot read, whatever the purse holds, said once as that
        assert "Not enough Arnebia for Large Red Potion." not in game.desktop.spoken
        assert game.desktop.spoken.count(f"Not buying Large Red Potion: its price reads {price}, which is no price "
                                         "the bot can read.") == 1, game.desktop.spoken
