"""Obstacle words against the practice world: the game's line for a refused step, registered as an
obstacle word, raises the package's flag, and a walking leg into a wall takes it and declares itself
stuck after fewer still polls than a leg that heard nothing.
"""

from __future__ import annotations

import pytest

import corvel
from corvel import config, keyboard, navigation
from desktop_fixtures import game, heard, now, wait_until, world  # noqa: F401
from practice_world.commands import obstacles
from test_walking import held_in_game, printed, walker  # noqa: F401

REFUSED = "Something is in the way."


@pytest.fixture(autouse=True)
def no_words_left():
    corvel.disable_obstacles()
    yield
    corvel.disable_obstacles()
    corvel._obstacle_detected = False  # a raised flag would shorten the next test's legs


def test_the_game_saying_a_registered_phrase_raises_the_flag(game, capsys):  # noqa: F811
    corvel.enable_obstacles("in the way", key="anything")
    assert corvel._obstacle_handler_ref.pattern == r"\bin\ the\ way\b"
    t = now()
    game.push_speech(REFUSED)
    assert heard(REFUSED, t)
    assert wait_until(lambda: corvel._obstacle_detected)
    assert wait_until(lambda: "[nav] obstacle heard: in the way" in capsys.readouterr().out)


@pytest.fixture
def slow_to_call_it_stuck():
    """A leg that heard no obstacle word needs 40 still polls (30 s of stillness) to call itself stuck."""
    saved = config.get("nav_stuck_polls", "")
    config.set("nav_stuck_polls", "40")
    yield
    config.set("nav_stuck_polls", saved)


@pytest.mark.parametrize("word", [None, "in the way"])
def test_a_leg_into_a_wall_with_the_refused_step_word_registered_is_stuck_sooner(walker, printed,  # noqa: F811
                                                                                  slow_to_call_it_stuck, word):
    with walker.lock:
        walker.state.walls |= {(155, y) for y in range(96, 101)}  # a wall the wall files do not know
    obstacles.configure(walker, word=REFUSED, gap=0.3)
    if word:
        corvel.enable_obstacles(word)
    navigation._walk_straight(158, 98, timeout=8.0)
    stuck = "not moving at (154,98)" in printed.text or printed("not moving at (154,98)", 0.5)
    assert stuck is bool(word)
    assert ("[nav] obstacle heard \u2014 reducing stuck threshold" in printed.text) is bool(word)
    assert keyboard.held_keys() == []
    assert wait_until(lambda: not held_in_game(walker))
