"""The storehouse's take and deposit against the practice world over loopback TCP: what moved, what
the user heard, and the refusals that must not read as success."""

from __future__ import annotations

import pytest

import corvel
from corvel import actions, keyboard, shared_state
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import bag, shops, storehouse, walking
from practice_world.commands import keys as game_keys
from trade_fixtures import beside, escapes  # noqa: F401


def said(game, text: str) -> bool:
    return wait_until(lambda: text in game.desktop.spoken, 2.0)


def test_a_take_moves_the_first_row_naming_the_item_into_the_bag(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored={"Large Red Potion": 40, "Red Potion": 9})
    assert corvel.take_from_storage("red potion", 25) is True
    assert said(game, "Took red potion from storage")
    with game.lock:
        assert storehouse.area(game.state).takes == [("Large Red Potion", "25")]
        assert storehouse.area(game.state).stored["Large Red Potion"] == 15
        # The bag's own red pile: the one its potion keys drink from and a bag scan counts.
        assert [(p.name, p.count) for p in bag.area(game.state).potion_rows if "Red" in p.name] == \
            [("Large Red Potion", 75), ("Pet Large Red Potion", 20)]
    assert shared_state.suppress_focus_pause.is_set()


def test_a_take_the_storehouse_refuses_as_overweight_fails(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    storehouse.configure(game, stored={"Large Red Potion": 40}, overweight_delay=0.5)
    shops.configure(game, room=5)
    actions.enable_clearbag()
    before = escapes(game)
    assert corvel.take_from_storage("Large Red Potion") is False
    assert said(game, "Could not take Large Red Potion from storage")
    assert "Took Large Red Potion from storage" not in game.desktop.spoken
    assert escapes(game) - before == 2, "the list and the keeper's menu"
    with game.lock:
        assert storehouse.area(game.state).takes == [("Large Red Potion", "9999")]
        assert storehouse.area(game.state).stored["Large Red Potion"] == 40


def test_a_deposit_is_confirmed_by_the_storehouses_answer(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    bag.configure(game, potion_rows=[bag.Pile("Large Red Potion", 50)], other_rows=[bag.Pile("Wolf Fang", 12)])
    assert corvel.deposit_to_storage("wolf fang", -3) is True
    assert said(game, "Deposited wolf fang")
    with game.lock:
        assert storehouse.area(game.state).stored == {"Wolf Fang": 12}
        assert storehouse.area(game.state).deposits == [("Wolf Fang", "9999")]


def test_a_deposit_never_confirmed_is_reported_as_not_found(beside):
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    bag.configure(game, potion_rows=[], other_rows=[bag.Pile("Wolf Fang", 12)])
    storehouse.configure(game, capacity=0)            # "storage is full"
    before = escapes(game)
    assert corvel.deposit_to_storage("Wolf Fang", 5) is False
    assert said(game, "Wolf Fang not found in bag to deposit")
    assert escapes(game) - before == 2, "the list and the keeper's menu"
    with game.lock:
        assert storehouse.area(game.state).deposits == [("Wolf Fang", "5")]
        assert bag.area(game.state).other_rows[0].count == 12


def walks_after(world) -> bool:
    """Holding "a" (away from the NPC on the right) right after a flow moves the character: nothing
    left in front holds the walk."""
    with world.lock:
        start, refused = world.state.player.wx, walking.area(world.state).refused
    keyboard.keydown("a")
    try:
        moved = wait_until(lambda: world.state.player.wx <= start - 2000, 5.0)
    finally:
        keyboard.keyup("a")
    with world.lock:
        return moved and walking.area(world.state).refused == refused


@pytest.mark.parametrize("flow, item, stored, room, result", [
    ("take", "Large Red Potion", {"Large Red Potion": 40}, 1000, True),   # the storehouse closes both itself
    ("take", "Large Red Potion", {"Large Red Potion": 40}, 5, False),     # a late "overweight"
    ("take", "Mana Elixir", {"Large Red Potion": 40}, 1000, False),       # the whole walk, no row
    ("deposit", "Wolf Fang", {}, 1000, True),                             # the list stays open on the bag
    ("deposit", "Wolf Fang", {"Bone": 1}, 1000, False),                   # "storage is full"
])
def test_a_storehouse_flow_hands_the_keyboard_back_to_the_world(beside, flow, item, stored, room, result):
    # Each ending presses Escape only while something is open: an Escape with nothing open opens the
    # game menu, and the walk after the flow stands still behind it.
    game = beside(storehouse.NPC, storehouse.MENU_ROWS)
    bag.configure(game, other_rows=[bag.Pile("Wolf Fang", 12)])
    storehouse.configure(game, stored=stored, capacity=1, overweight_delay=0.5)
    shops.configure(game, room=room)
    actions.enable_clearbag()
    with game.lock:
        game_keys.area(game.state).game_menus_opened = 0
    call = corvel.take_from_storage if flow == "take" else corvel.deposit_to_storage
    assert call(item) is result
    with game.lock:
        moved = storehouse.area(game.state).takes if flow == "take" else storehouse.area(game.state).deposits
        assert len(moved) == (item != "Mana Elixir")
        assert game_keys.area(game.state).panels == []
        assert game_keys.area(game.state).game_menus_opened == 0
    assert walks_after(game), "the walk is held by a menu"
