"""The practice game's word on a refused step, heard through the system's speech stream.

A held direction key against a wall makes the game say its obstacle line once, then not again
within the line's gap however many steps it goes on refusing; a free walk says nothing, and a world
that was not given a word stays silent.
"""

from __future__ import annotations

import time

import pytest

from corvel import keyboard
from desktop_fixtures import game, heard, now, said_since, wait_until, world  # noqa: F401
from practice_world.commands import keys, obstacles, walking

WORD = "Something is in the way."


def hold_right_for(w, seconds):
    keyboard.keydown("d")
    try:
        time.sleep(seconds)
    finally:
        keyboard.keyup("d")


@pytest.mark.parametrize("word, wall_ahead, lines", [
    (WORD, True, 1),       # refused steps for a second: one line within the gap
    (WORD, False, 0),      # walking freely: nothing to say
    (None, True, 0),       # no word configured: the game stays silent
])
def test_a_refused_step_speaks_the_obstacle_word_once_per_gap(game, word, wall_ahead, lines):  # noqa: F811
    game.set_player(tile=(30, 30))
    obstacles.configure(game, word=word, gap=5.0)
    if wall_ahead:
        with game.lock:
            game.state.walls |= {(31, y) for y in range(28, 33)}
    t = now()
    hold_right_for(game, 1.0)
    if lines:
        assert heard(WORD, t)
        assert walking.area(game.state).refused > 1, "only one refused step: the gap was not exercised"
    time.sleep(0.3)
    assert sum(WORD in line for line in said_since(t)) == lines
    assert obstacles.area(game.state).said == lines
    assert wait_until(lambda: not keyboard.held_keys())


def test_a_late_tick_does_not_carry_the_character_through_a_wall(world):  # noqa: F811
    """A tick that comes a second late moves several tiles at once; the wall between is still in the way."""
    from practice_world.areas import Context
    world.set_player(tile=(30, 30))
    with world.lock:
        world.state.walls |= {(32, 30)}
        k = keys.area(world.state)
        k.speed = 8.0
        k.held.add(68)  # d: walking right
        try:
            walking.walk(Context(world, world.state), 1.0)
        finally:
            k.held.discard(68)
        assert world.state.player.tile == (31, 30)
        assert walking.area(world.state).refused >= 1
