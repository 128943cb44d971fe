"""Keys the operating system could be left holding for the system: a key that went down by SendInput
(the agent away) is held by Windows for every program, the user's own keyboard included, until a
SendInput key-up of it. Each key-up goes by the door its key-down took, a held key's repeats too, and
the stop lets go of whatever Windows still holds. Judged from the practice desktop's record of the
keys Windows holds (SendInput events) and the game's own held keys."""

from __future__ import annotations

import time

import pytest

from corvel import agentlink, keyboard
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import clock, outage
from practice_world.commands import keys as game_keys

W = 87


def game_held(w) -> set[int]:
    with w.lock:
        return set(game_keys.area(w.state).held)


def at_the_os(w) -> set[int]:
    with w.lock:
        return set(w.desktop.injected_down)


def agent_back(w) -> None:
    outage.agent_back(w)
    assert wait_until(lambda: agentlink.is_attached(), 20.0), "the agent link never came back"


def held_walk_through_an_outage(w) -> None:
    keyboard.keydown("w")                        # the game's handler takes it: the character walks
    assert wait_until(lambda: W in game_held(w))
    outage.agent_away(w)
    time.sleep(clock.real(1.0))                  # the walk's repeats meet no agent
    agent_back(w)
    keyboard.keyup("w")


def walk_begun_in_an_outage(w) -> None:
    outage.agent_away(w)
    keyboard.keydown("w")                        # no agent: SendInput, and Windows holds the key
    time.sleep(clock.real(0.5))
    agent_back(w)
    keyboard.keyup("w")


def key_pressed_in_an_outage_and_let_go_after(w) -> None:
    outage.agent_away(w)
    keyboard._press_vk(W, True)
    agent_back(w)
    keyboard._press_vk(W, False)


@pytest.mark.parametrize("flow", [
    pytest.param(held_walk_through_an_outage, id="a held walk the agent left for a second"),
    pytest.param(walk_begun_in_an_outage, id="a walk begun while the agent was away"),
    pytest.param(key_pressed_in_an_outage_and_let_go_after, id="a key down in the outage, up after it"),
])
def test_no_key_is_left_down_at_the_operating_system(game, flow):
    flow(game)
    assert at_the_os(game) == set(), "Windows still holds a key the system pressed"
    assert wait_until(lambda: W not in game_held(game), 10.0), "the game still holds the walking key"
    assert keyboard.held_keys() == []


def test_the_stop_lets_go_of_a_key_windows_holds(game):
    outage.agent_away(game)
    keyboard._press_vk(W, True)                  # a press cut short: its key-up never came
    agent_back(game)
    assert at_the_os(game) == {W}
    try:
        keyboard._let_go_of_everything(1.0)
        assert at_the_os(game) == set()
    finally:
        keyboard._reopen_after_exit_release()
