"""The restock trip's counters against the practice world over loopback TCP: the storehouse take one
item per opening of its list, the pharmacy sizing its orders to the bag and the purse, and only
what the game confirmed or echoed counted."""

from __future__ import annotations

import time

import pytest

from corvel import actions, purse, shared_state, speech
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import clock
from practice_world.commands import bag, counters, npcs, shops, storehouse, town
from trade_fixtures import beside  # noqa: F401


@pytest.fixture
def fresh():
    """The restock memories, the bag load and the purse as a new run finds them, before and after."""
    def reset():
        actions.reset_restock_state()
        actions.reset_bag_load_state()
        purse.reset()
    reset()
    yield
    reset()
    assert shared_state.suppress_focus_pause.is_set()
    assert not shared_state.pause_background.is_set()


def said(game, text: str) -> bool:
    return wait_until(lambda: text in game.desktop.spoken, 2.0)


# ---- the storehouse ------------------------------------------------------------------------------

def test_three_wanted_items_are_taken_over_three_openings_of_the_list(beside, fresh):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored={"Wolf Fang": 3, "Large Red Potion": 40, "Pet Large Red Potion": 80,
                                       "Pet Rice Roll": 9}, first_slot=34)
    taken = actions._take_potions_from_storage({"Large Red Potion": 100, "Pet Large Red Potion": 30,
                                                "Pet Rice Roll": 5})
    assert taken == {"Large Red Potion": 40, "Pet Large Red Potion": 30, "Pet Rice Roll": 5}
    with game.lock:
        takes = list(storehouse.area(game.state).takes)
        stored = dict(storehouse.area(game.state).stored)
    # The first row naming any wanted item is taken first; a pet potion's row is never its namesake's.
    assert takes == [("Large Red Potion", "40"), ("Pet Large Red Potion", "30"), ("Pet Rice Roll", "5")]
    assert stored == {"Wolf Fang": 3, "Large Red Potion": 0, "Pet Large Red Potion": 50, "Pet Rice Roll": 4}
    with game.lock:
        picked = list(npcs.area(game.state).picked)
    assert picked.count((storehouse.NPC, "item storage")) == 3, "the list closes after every take"
    assert said(game, "Storage take done. 3 of 3 found.")


@pytest.mark.parametrize("held, absent", [(3, False), (4, True)])
def test_a_wrap_records_absences_only_after_five_rows(beside, fresh, held, absent):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored={f"Wolf Fang {i}": 2 for i in range(held)})
    assert actions._take_potions_from_storage({"Large Red Potion": 10}) == {}
    assert ("large red potion" in actions._storage_absent) is absent
    with game.lock:
        assert storehouse.area(game.state).takes == []


def test_an_unreachable_storehouse_buys_with_gold_instead(beside, fresh):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    assert actions._take_potions_from_storage({"Large Red Potion": 10}, "Nobody Here At All") == {}
    assert said(game, "Warning. Storage N P C not found. Buying with gold instead.")
    assert actions._storage_unreachable_until > 0


# ---- the pharmacy ------------------------------------------------------------------------------

POTIONS = [counters.Ware("Pet Large Red Potion", 150), counters.Ware("Large Red Potion", 1000),
           counters.Ware("Large Blue Potion", 100)]


def pharmacy(beside, **counter):
    game = beside(counters.PHARMACY, counters.menu_rows(counters.PHARMACY_ROW))
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(counters.PHARMACY_ROW, list(POTIONS),
                                                                            **counter)})
    return game


def orders(game) -> list[tuple[str, str]]:
    with game.lock:
        return list(counters.area(game.state).orders)


@pytest.mark.parametrize("ends", ["wrap", "stop"])
def test_the_pharmacy_sizes_an_order_to_the_bags_room(beside, fresh, ends):
    game = pharmacy(beside, ends=ends)
    shops.configure(game, room=7, balance=1_000_000)
    actions._note_bag_load(100, 10000)    # the session's first reading: nothing to clear at the start
    actions._note_bag_load(9993, 10000)
    assert actions._buy_potions_from_pharmacy({"Large Red Potion": 20}) == {"Large Red Potion": 7}
    assert orders(game) == [("Large Red Potion", "7")]
    assert said(game, "Pharmacy done. 1 of 1 bought.")


def test_the_pharmacy_sizes_an_order_to_the_purse(beside, fresh):
    game = pharmacy(beside)
    shops.configure(game, balance=3500)
    purse.note_balance(3500)
    bought = actions._buy_potions_from_pharmacy({"Large Red Potion": 20, "Pet Large Red Potion": 2})
    assert bought == {"Large Red Potion": 3, "Pet Large Red Potion": 2}
    assert orders(game) == [("Pet Large Red Potion", "2"), ("Large Red Potion", "3")]
    assert purse.price_of("Large Red Potion") == 1000, "the rows taught the purse the price"


def test_only_confirmed_or_echoed_orders_count(beside, fresh):
    game = pharmacy(beside, confirm="echo", echo_before_refusal=True, overweight_delay=8.0)
    shops.configure(game, room=10, balance=1_000_000)
    bought = actions._buy_potions_from_pharmacy({"Large Blue Potion": 5, "Pet Large Red Potion": 50})
    assert bought == {"Large Blue Potion": 5}, "the echo of a refused order is no sale"
    assert said(game, "The shop refused. No room for Pet Large Red Potion.")
    with game.lock:
        assert [(p.name, p.count) for p in bag.area(game.state).potion_rows if "Potion" in p.name] == \
            [("Large Red Potion", 50), ("Large Blue Potion", 55), ("Pet Large Red Potion", 20)]


# ---- rows that only look like the item -----------------------------------------------------------

def test_a_pharmacy_row_is_the_item_only_by_its_whole_name_and_a_price_past_the_balance_orders_nothing(beside, fresh):
    # The decoys come first in the list; the real potions are priced 100 and far past the balance.
    game = pharmacy(beside)
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(counters.PHARMACY_ROW, [
        counters.Ware("Large Red Potion Pack", 5), counters.Ware("Cursed Large Blue Potion", 5),
        counters.Ware("Large Red Potion", 100), counters.Ware("Large Blue Potion", 10**18)])})
    shops.configure(game, balance=60_300)
    purse.note_balance(60_300)
    bought = actions._buy_potions_from_pharmacy({"Large Red Potion": 20, "Large Blue Potion": 20})
    assert bought == {"Large Red Potion": 20}
    assert orders(game) == [("Large Red Potion", "20")], "no decoy and no unpayable row was ordered"
    assert said(game, "Not enough Arnebia for Large Blue Potion.")
    with game.lock:
        piles = {p.name: p.count for p in bag.area(game.state).potion_rows}
    assert "Large Red Potion Pack" not in piles and "Cursed Large Blue Potion" not in piles


def test_a_stored_row_that_holds_the_name_among_other_words_is_not_taken(beside, fresh):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored={"Large Red Potion Pack": 5, "Large Red Potion": 40})
    assert actions._take_potions_from_storage({"Large Red Potion": 100}) == {"Large Red Potion": 40}
    with game.lock:
        takes = list(storehouse.area(game.state).takes)
    assert takes == [("Large Red Potion", "40")]


# ---- a refusal as late as the game's ------------------------------------------------------------

@pytest.mark.parametrize("where", ["storehouse", "pharmacy", "grocer"])
@pytest.mark.parametrize("clearbag", [True, False], ids=["clearbag", "no-clearbag"])
def test_what_the_bag_cannot_carry_is_refused_at_the_citys_pace_and_never_counted(beside, fresh, where, clearbag):
    # The city answers an order that does not fit with "overweight" seconds after the quantity went in.
    late = town.data()["late_refusal_seconds"]
    if where == "storehouse":
        game = beside(storehouse.NPC, storehouse.MENU_ROWS)
        storehouse.configure(game, stored={"Large Red Potion": 40}, overweight_delay=late)
    elif where == "pharmacy":
        game = pharmacy(beside, overweight_delay=late)
    else:
        game = beside(counters.GROCER, counters.menu_rows(counters.GROCER_ROW))
        counters.configure(game, counters={counters.GROCER: counters.Counter(
            counters.GROCER_ROW, [counters.Ware("Pet Rice Roll", 1000)], overweight_delay=late)})
    shops.configure(game, room=5, balance=1_000_000)
    if clearbag:
        actions.enable_clearbag()
    with game.lock:
        before = [(p.name, p.count) for p in bag.piles(game.state)]
    if where == "storehouse":
        got = actions._take_potions_from_storage({"Large Red Potion": 40})
    elif where == "pharmacy":
        got = actions._buy_potions_from_pharmacy({"Large Red Potion": 20})
    else:
        got = actions._buy_from_grocer({"Pet Rice Roll": 20})
    assert not got, got
    with game.lock:
        assert [(p.name, p.count) for p in bag.piles(game.state)] == before, "nothing came into the bag"
    with game.lock:
        placed = storehouse.area(game.state).takes if where == "storehouse" else counters.area(game.state).orders
        assert placed, "the order went in"
    assert any(u.text == "overweight" for u in speech.utterances_since(0.0)), "and the city refused it"


# ---- the grocer ------------------------------------------------------------------------------

def test_the_grocer_counts_an_echoed_order_in_lower_case_without_debiting_the_purse(beside, fresh):
    game = beside(counters.GROCER, counters.menu_rows(counters.GROCER_ROW))
    counters.configure(game, counters={counters.GROCER: counters.Counter(
        counters.GROCER_ROW, [counters.Ware("Large Plier", 500), counters.Ware("Pet Rice Roll", 1000)], confirm="echo")})
    shops.configure(game, balance=60000)
    purse.note_balance(60000)
    bought = actions._buy_from_grocer({"Pet Rice Roll": "20", "large plier": "2"})
    assert bought == {"pet rice roll": 20, "large plier": 2}
    assert orders(game) == [("Large Plier", "2"), ("Pet Rice Roll", "20")]
    assert purse.balance() == 60000, "an echo proves the sale but only a confirmation debits the purse"
    assert said(game, "Buying pet rice roll.")
    assert said(game, "Grocer done. 2 of 2 bought.")


def test_a_mute_radar_between_takes_walks_to_the_clients_tile_unstalled(beside, fresh, capfd):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored={"Large Red Potion": 40, "Pet Rice Roll": 9}, mute_radar_after_take=True)
    with game.lock:
        start = game.state.player.tile
    started = time.monotonic()
    taken = actions._take_potions_from_storage({"Large Red Potion": 10, "Pet Rice Roll": 5})
    assert taken == {"Large Red Potion": 10, "Pet Rice Roll": 5}
    with game.lock:
        assert game.state.player.tile != start, "the walk to the client's tile moved the character"
    # Under the menu pause the walker would have stood still for 180 s before it gave up.
    assert time.monotonic() - started < clock.real(170)
    out = capfd.readouterr().out
    assert f"radar is mute; the client says {storehouse.NPC} is at (154, 98) \u2014 walking to it" in out
