"""The patrol watchdog's soft recovery on the practice farm, through the system's real key routes.

Half the watchdog time without a kill or a move: the watchdog ends the walk in progress, brings the
game window forward and asks for the position, so the farm loop re-plans. It presses Escape only
while something is open: with the world holding the keyboard, an Escape would open the game menu,
the very state the recovery means to clear.
"""

from __future__ import annotations

from corvel import keyboard, patrol
from desktop_fixtures import game, heard, key_events, now, said_since, wait_until, world  # noqa: F401
from practice_world.commands import farm, keys


def test_the_soft_recovery_stops_the_walk_and_asks_the_position_without_opening_the_game_menu(game):  # noqa: F811
    farm.setup(game)
    keyboard.keydown("d")  # a leg in progress
    assert wait_until(lambda: keys.area(game.state).held)
    ladder = patrol._WatchdogLadder(20, "20", 5)
    ladder._backdate(601.0)  # half the watchdog time without progress
    t = now()
    assert ladder.step(ladder.kill_anchor, ladder.anchor) is True
    assert ladder.warned
    assert heard(";Old Quarry", t), said_since(t)  # the position key was answered
    assert wait_until(lambda: not keyboard.held_keys() and not keys.area(game.state).held)
    assert keys.area(game.state).panels == [], "a blind Escape opened the game menu"
    assert not any(keys.GAME_MENU_FIRST_ROW in line for line in said_since(t))


def e_presses(w) -> int:
    return sum(1 for e in key_events(w) if e.vk == ord("E") and e.down)


def test_the_warning_comes_once_per_idle_episode(game):  # noqa: F811
    farm.setup(game)
    ladder = patrol._WatchdogLadder(20, "20", 5)
    kill, (x, y) = ladder.kill_anchor, ladder.anchor
    ladder._backdate(601.0)
    t0 = now()
    ladder.step(kill, (x, y))
    assert heard(";Old Quarry", t0)
    # The first recovery's position presses reached the game before its step returned; the game's
    # answers may still be on their way, so the second step is judged by its presses, not by lines heard.
    presses = e_presses(game)
    ladder._backdate(300.0)  # still short of the full time: no second stage either
    assert ladder.step(kill, (x + 5, y)) is True  # 5 tiles is not yet a move
    assert ladder.warned
    assert e_presses(game) == presses, "a second recovery asked the position again"
    assert ladder.step(kill, (x + 6, y)) is True  # more than 5 tiles is progress
    assert not ladder.warned
