"""Every spoken list walked while the game says its rows later than the walk's own pause between keys,
as a busy computer does, against the practice world over loopback TCP: each flow still acts on the row
its key reached, judged from the world's record (what was taken, bought, paused, read)."""

from __future__ import annotations

import pytest

import corvel
from corvel import actions, config, purse, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import _row_pace, bag, char_panel, counters, fusion_panel, shops, storehouse
from practice_world.commands import keys as game_keys
from trade_fixtures import beside  # noqa: F401

pytest_plugins = ["practice_fixtures"]

# Later than every list walk's pause between keys (0.2 to 0.5 s), well inside the wait for a row.
LATE = 0.8
PANEL_ROWS = ["{equipment}", "gang none", "{xp card}", "{public time}", "load 120/200"]


@pytest.fixture
def late(game):
    """The world's lists answer LATE seconds after each key; the trade memories fresh before and after."""
    def reset():
        actions.reset_restock_state()
        actions.reset_bag_load_state()
        actions.reset_fusion_state()
        corvel._reset_xp_card()
        purse.reset()
    reset()
    _row_pace.configure(game, row_after=LATE)
    yield game
    _row_pace.configure(game, row_after=0.0)
    with game.lock:
        game_keys.area(game.state).panels.clear()
    reset()
    shared_state.suppress_focus_pause.set()


def orders(game) -> list[tuple[str, str]]:
    with game.lock:
        return list(counters.area(game.state).orders)


def takes(game) -> list[tuple[str, str]]:
    with game.lock:
        return list(storehouse.area(game.state).takes)


STORED = {"Wolf Fang": 3, "Large Red Potion": 40, "Pet Large Red Potion": 80, "Pet Rice Roll": 9}
POTIONS = [counters.Ware("Pet Large Red Potion", 150), counters.Ware("Large Red Potion", 1000),
           counters.Ware("Large Blue Potion", 100), counters.Ware("Small Red Potion", 10)]
FOOD = [counters.Ware("Large Plier", 500), counters.Ware("Pet Rice Roll", 1000), counters.Ware("Bread", 5)]


def storehouse_take(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored=dict(STORED))
    assert corvel.take_from_storage("Pet Large Red Potion", 25) is True
    return takes(game) == [("Pet Large Red Potion", "25")], takes(game)


def restock_storehouse(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored=dict(STORED), first_slot=34)
    taken = actions._take_potions_from_storage({"Large Red Potion": 10, "Pet Rice Roll": 5})
    return (taken == {"Large Red Potion": 10, "Pet Rice Roll": 5} and
            takes(game) == [("Large Red Potion", "10"), ("Pet Rice Roll", "5")]), takes(game)


def pharmacy(beside):
    game = beside(counters.PHARMACY, counters.menu_rows(counters.PHARMACY_ROW))
    counters.configure(game, counters={counters.PHARMACY: counters.Counter(counters.PHARMACY_ROW, list(POTIONS))})
    shops.configure(game, room=100, balance=1_000_000)
    bought = actions._buy_potions_from_pharmacy({"Large Blue Potion": 4})
    return bought == {"Large Blue Potion": 4} and orders(game) == [("Large Blue Potion", "4")], orders(game)


def grocer(beside):
    game = beside(counters.GROCER, counters.menu_rows(counters.GROCER_ROW))
    counters.configure(game, counters={counters.GROCER: counters.Counter(counters.GROCER_ROW, list(FOOD))})
    shops.configure(game, room=100, balance=60000)
    purse.note_balance(60000)
    bought = actions._buy_from_grocer({"Pet Rice Roll": "2"})
    return bought == {"pet rice roll": 2} and orders(game) == [("Pet Rice Roll", "2")], orders(game)


def character_panel(game):
    """The character standing in the world with the panel's live rows and the bag bar open."""
    config.set("fusion_panel_timeout", "1.0")
    char_panel.configure(game, rows=list(PANEL_ROWS))
    bag.configure(game, always_open=True, main="items")
    corvel.keypress("e")   # the game has just said where the character stands
    assert wait_until(lambda: corvel.navigation._spoken_pos_age() < 5.0, 5.0)
    return game


def xp_card(beside):
    game = character_panel(beside(storehouse.NPC, storehouse.MENU_ROWS))
    fusion_panel.configure(game, card="running")
    paused = corvel.xp_card_pause()
    with game.lock:
        a = fusion_panel.area(game.state)
        card, pauses = a.card, a.pauses
    return paused is True and card == "paused" and pauses == 1, (paused, card, pauses)


def fusion_panel_read(beside):
    game = character_panel(beside(storehouse.NPC, storehouse.MENU_ROWS))
    fusion_panel.configure(game, riding="Red Hare", public_left=3930.0)
    status = actions.fusion_status()
    return status == (True, "Red Hare"), status


def bag_subcategory(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    bag.configure(game, always_open=True, main="items", subcategory="Collections")
    reached = actions.nav_to_subcategory("Potion and Food", 4.0)
    with game.lock:
        where = bag.area(game.state).subcategory
    return reached is True and where == "Potion and Food", (reached, where)


FLOWS = [storehouse_take, restock_storehouse, pharmacy, grocer, xp_card, fusion_panel_read, bag_subcategory]


@pytest.mark.parametrize("flow", FLOWS, ids=[f.__name__ for f in FLOWS])
def test_a_list_that_says_its_rows_late_is_read_row_by_row(late, beside, flow):
    right, record = flow(beside)
    assert right, f"the world's record: {record}"
