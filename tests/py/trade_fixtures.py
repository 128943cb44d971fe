"""pytest fixtures for the trade commands: the character standing beside one city NPC of the
practice world, the quantity routes and the focus pause fresh before and after."""

from __future__ import annotations

import pytest

import corvel
from corvel import actions, navigation, shared_state
from practice_world.commands import keys as game_keys
from practice_world.commands import npcs
from practice_world.world import KIND_NPC

START = (152, 98)


def escapes(game) -> int:
    return [r.args[0] for r in game.requests_for("key") if r.args[1] == "1"].count("27")


@pytest.fixture
def beside(game):
    """beside(npc, rows): the NPC two tiles away with its menu rows; returns the world."""
    navigation.reset_state()
    corvel.gamepos.reset()
    game.set_player(tile=START, hp=3000, max_hp=5230)
    actions._reset_quantity_routes()

    def place(npc: str, rows: list[str]):
        game.add_entity(npc, kind=KIND_NPC, tile=(START[0] + 2, START[1]), hp=50000)
        npcs.configure(game, rows={npc: rows})
        return game

    yield place
    with game.lock:
        game_keys.area(game.state).panels.clear()
    actions.disable_clearbag()
    actions._reset_quantity_routes()
    shared_state.suppress_focus_pause.set()
