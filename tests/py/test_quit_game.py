"""quit_game against the practice world: Escape held until the game quits, one key-up at the end,
by real keystrokes or, in background mode, by events injected through the agent."""

from __future__ import annotations

import corvel
from corvel import actions, keyboard, window
from desktop_fixtures import game, world  # noqa: F401
from practice_world.commands import quit_hold

ESC = 27


def record_real_escapes(world):  # noqa: F811
    got = []
    world.desktop.input_watchers.append(lambda vk, scan, flags: vk == ESC and got.append(not flags & 2))
    return got


def injected_escapes(world):  # noqa: F811
    return [r.args[1] not in ("0", "false", "False") for r in world.requests_for("sendkey") if r.args[0] == str(ESC)]


def test_held_escape_closes_the_game_with_one_key_up(game):  # noqa: F811
    sent = record_real_escapes(game)
    assert window.find_game_window()
    assert corvel.quit_game(10) is True
    assert not window.find_game_window()
    assert sent == [True] * quit_hold.QUIT_AFTER_DOWNS + [False]
    assert game.desktop.processes[game.desktop.game_pid].exit_code == 0
    assert actions.quit_game is corvel.quit_game


def test_injected_escape_in_background_mode_closes_it_too(game):  # noqa: F811
    sent = record_real_escapes(game)
    keyboard._background_mode = True
    assert corvel.quit_game(10) is True
    assert injected_escapes(game) == [True] * quit_hold.QUIT_AFTER_DOWNS + [False]
    assert sent == []


def test_no_window_sends_only_the_key_up(game):  # noqa: F811
    sent = record_real_escapes(game)
    game.desktop.kill_game()
    assert corvel.quit_game(5) is True
    assert sent == [False]


def test_an_ordinary_escape_press_never_quits(game):  # noqa: F811
    for _ in range(quit_hold.QUIT_AFTER_DOWNS + 2):
        keyboard.keypress("esc")
    assert window.find_game_window()
