"""Position tracking against the practice world over loopback TCP.

Walking with held keys and the position key moves `current_position` with the character; chat lines
that end like a position line change nothing; a silent teleport is found again with `refresh_map`;
`verify_position_readable` answers true when the game speaks its position and warns when it stops.
"""

from __future__ import annotations

import time

import pytest

import corvel
from corvel import keyboard, navigation
from desktop_fixtures import game, heard, now, wait_until, world  # noqa: F401
from practice_world.commands import position as game_position
from practice_world.commands import speech_game


def fresh(w):
    navigation.reset_state()
    corvel.gamepos.reset()
    w.set_player(tile=(152, 98))


def ask_position():
    keyboard.keypress("e")


def test_script_api_names_are_navigations():
    assert corvel.current_position is navigation.current_position
    assert corvel.current_map is navigation.current_map
    assert corvel.verify_position_readable is navigation.verify_position_readable


def test_walking_with_the_position_key_updates_current_position(game):
    fresh(game)
    ask_position()
    assert wait_until(lambda: corvel.current_position() == (152, 98))
    assert corvel.current_map() == "Brightwater"

    # Two tiles south and a wall: the character stops in front of it, and so does the position.
    game.update(lambda s: s.walls.add((152, 101)))
    keyboard.keydown("s")
    assert wait_until(lambda: game.state.player.tile == (152, 100), 3.0)
    time.sleep(0.4)  # still held: the wall refuses the next step
    keyboard.keyup("s")
    assert game.state.player.tile == (152, 100)
    ask_position()
    assert wait_until(lambda: corvel.current_position() == (152, 100))
    assert navigation._prev_x == 152 and navigation._prev_y == 98


def test_fresh_read_presses_the_key_and_then_trusts_memory(game):
    fresh(game)
    assert navigation._get_position_fresh() == (152, 98)
    presses = len([r for r in game.requests_for("key") if r.args[0] == "69"])
    assert presses >= 2  # down and up of E
    # The spoken line confirms the memory reader (on the push thread, just after the line was
    # recorded): from then on a fresh read needs no key.
    assert wait_until(corvel.gamepos.available)
    game.set_player(tile=(160, 98))
    time.sleep(0.1)  # past the agent link's short position cache
    assert navigation._get_position_fresh() == (160, 98)
    assert len([r for r in game.requests_for("key") if r.args[0] == "69"]) == presses


def test_chat_lines_ending_in_numbers_are_ignored(game):
    fresh(game)
    ask_position()
    assert wait_until(lambda: corvel.current_map() == "Brightwater")
    mark = now()
    game_position.chat_position(game, "Bob", 5, 5, "Old Quarry")
    game_position.chat_position(game, "Ann", 150, 97, "Brightwater")
    game.push_speech("Kay says come;7;7;Old Quarry")
    game.push_speech("Posted at;9;9;12 Old Quarry")
    assert heard("Posted at", mark)
    assert corvel.current_position() == (152, 98)
    assert corvel.current_map() == "Brightwater"
    assert navigation._walls_map == "Brightwater"

    # Chat spoken together with the answers: the real line still wins.
    game.update(lambda s: setattr(game_position.area(s), "chat_with_answer",
                                  [game_position.chat_line("Bob", 3, 3, "Old Quarry")]))
    game.set_player(tile=(153, 98))
    mark = now()
    ask_position()
    assert heard("meet me at;3;3", mark)
    assert wait_until(lambda: corvel.current_position() == (153, 98))
    time.sleep(0.1)
    assert corvel.current_position() == (153, 98) and corvel.current_map() == "Brightwater"


@pytest.mark.parametrize("street, city", [("Harbour Road", "Port Said"), ("Main Street", "Shouts Hill"),
                                          ("Harbour Road: North", "Reed: Marsh")])
def test_places_named_like_chat_are_positions(game, street, city):
    fresh(game)
    speech_game.configure(game, street=street, city=city)
    mark = now()
    ask_position()
    assert heard(f"{street};{city};152;98;Brightwater", mark)
    assert wait_until(lambda: corvel.current_position() == (152, 98))
    assert corvel.current_map() == "Brightwater"


def test_refresh_map_finds_the_map_after_a_silent_teleport(game):
    fresh(game)
    ask_position()
    assert wait_until(lambda: corvel.current_map() == "Brightwater")
    game_position.teleport(game, (40, 60), map_name="Old Quarry", map_id=31)
    assert navigation.refresh_map(3.0) == "Old Quarry"
    assert corvel.current_position() == (40, 60)


@pytest.mark.time_scale(1)   # measures its settle in real time
def test_verify_position_readable_answers_and_warns_when_the_game_stops(game):
    fresh(game)
    assert corvel.verify_position_readable(tries=1, settle=0) is True
    assert wait_until(lambda: corvel.current_map() == "Brightwater")

    fresh(game)
    speech_game.configure(game, answers=False)
    t = time.monotonic()
    assert corvel.verify_position_readable(tries=1, settle=0) is False
    assert time.monotonic() - t >= 2.0
    # The warning reaches the user through the screen reader (the stand-in desktop records it).
    assert wait_until(lambda: any("I cannot read your position, so I cannot walk." in t
                                  for t in game.desktop.spoken))
    assert corvel.current_map() == ""
