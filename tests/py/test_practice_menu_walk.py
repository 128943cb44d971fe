"""The practice game's rule for a menu left open: it takes the direction keys. W and S move an NPC
menu's cursor (the game speaks the row), no direction key moves the character while any menu or panel
is in front of the world, and once Escape has closed it the same keys walk again."""

from __future__ import annotations

import time

import pytest

from corvel import keyboard
from desktop_fixtures import game, heard, now, wait_until, world  # noqa: F401
from practice_world.commands import keys, npcs, shops

START = (152, 98)
NPC = "Potion Merchant Magnus"
ROWS = ["Buy potions", "Sell", "Leave"]


def tile(w):
    with w.lock:
        return w.state.player.tile


def hold(key: str, seconds: float) -> None:
    keyboard.keydown(key)
    try:
        time.sleep(seconds)
    finally:
        keyboard.keyup(key)


# (what is in front of the world, the key held)
IN_FRONT = [
    ("an NPC's intro menu", npcs.PANEL_PREFIX + NPC, "d"),
    ("an NPC's intro menu", npcs.PANEL_PREFIX + NPC, "s"),
    ("the game menu", "game menu", "a"),
    ("a shop panel", shops.PANEL_PREFIX + NPC, "w"),
]


@pytest.mark.parametrize("what, panel, key", IN_FRONT, ids=[f"{c[0]}-{c[2]}" for c in IN_FRONT])
def test_a_menu_in_front_of_the_world_takes_the_direction_keys_until_escape_closes_it(game, what, panel, key):  # noqa: F811
    game.set_player(tile=START)
    npcs.configure(game, rows={NPC: ROWS})
    with game.lock:
        keys.area(game.state).panels.append(panel)
    hold(key, 0.4)
    assert tile(game) == START, f"the character walked with {what} open"
    keyboard.keypress("esc")
    assert wait_until(lambda: not keys.area(game.state).panels)
    keyboard.keydown(key)
    try:
        assert wait_until(lambda: tile(game) != START, 3.0), "the closed menu still held the character"
    finally:
        keyboard.keyup(key)


def test_w_and_s_in_an_npc_menu_move_its_cursor_and_the_game_speaks_the_row(game):  # noqa: F811
    game.set_player(tile=START)
    npcs.configure(game, rows={NPC: ROWS})
    with game.lock:
        keys.area(game.state).panels.append(npcs.PANEL_PREFIX + NPC)
    t = now()
    hold("s", 0.2)
    assert heard("Sell", t)
    t = now()
    hold("w", 0.2)
    assert heard("Buy potions", t)
    assert tile(game) == START
