"""The practice farm as the system meets it through its real key routes: the farm map with its
region word, a dialog that holds the keyboard until Escape, a wedged character, monsters that die
and stand again, and a jump off the map."""

from __future__ import annotations

import time

from corvel import keyboard
from desktop_fixtures import game, heard, now, said_since, wait_until, world  # noqa: F401
from practice_world.commands import farm, keys, spawns, walking


def position_answered(since: float, timeout: float = 1.0) -> bool:
    return heard(";Old Quarry", since, timeout)


def test_the_farm_map_carries_the_region_word(game):  # noqa: F811
    farm.setup(game)
    t = now()
    keyboard.keypress("e")
    assert position_answered(t)
    assert any(line.endswith(";56;58;Old Quarry") for line in said_since(t))


def test_a_dialog_holds_the_keyboard_until_escape_closes_it(game):  # noqa: F811
    farm.setup(game)
    farm.open_dialog(game)
    t = now()
    keyboard.keypress("e")
    assert not position_answered(t), "the world answered while a dialog had the keyboard"
    refused = walking.area(game.state).refused
    keyboard.keydown("d")
    time.sleep(0.3)
    keyboard.keyup("d")
    assert game.state.player.tile == (56, 58)
    assert walking.area(game.state).refused > refused
    keyboard.keypress("esc")
    assert wait_until(lambda: not farm.dialog_open(game))
    assert keys.area(game.state).panels == [], "the Escape that closes the dialog opens nothing"
    t = now()
    assert wait_until(lambda: (keyboard.keypress("e"), position_answered(t, 0.2))[1], 3.0)


def test_a_wedged_character_stands_still_but_answers_its_position(game):  # noqa: F811
    farm.setup(game)
    farm.wedge(game)
    keyboard.keydown("a")
    time.sleep(0.3)
    keyboard.keyup("a")
    assert game.state.player.tile == (56, 58)
    t = now()
    keyboard.keypress("e")
    assert position_answered(t)
    farm.wedge(game, False)
    keyboard.keydown("a")
    assert wait_until(lambda: game.state.player.tile[0] < 56)
    keyboard.keyup("a")


def test_a_killed_farm_monster_leaves_as_a_corpse_and_stands_again(game):  # noqa: F811
    farm.setup(game)
    farm.configure(game, corpse_seconds=0.2)
    spawns.configure(game, periods={"Quarry Mite": 0.5})
    with game.lock:
        game.state.entity(-201).hp = 0
    assert wait_until(lambda: game.state.entity(-201) is None)
    assert [sid for sid, _ in farm.area(game.state).deaths] == [-201]
    assert wait_until(lambda: (e := game.state.entity(-201)) is not None and e.hp == 400)


def test_teleport_off_leaves_the_farm_map(game):  # noqa: F811
    farm.setup(game)
    farm.teleport_off(game)
    t = now()
    keyboard.keypress("e")
    assert heard(";60;45;Brightwater", t)
